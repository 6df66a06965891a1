# A text file is neither ELF, Mach-O nor COFF.
args: archive -o out.a f.obj notes.txt
status: 1
=== file f.obj hex
6486 0000 00000000 14000000 01000000 0000 0000
66000000 00000000 00000000 0100 2000 02 00
04000000
=== file notes.txt
this is not an object file at all
=== stderr
zarn: archive: a member is not an ELF, COFF or Mach-O object file
