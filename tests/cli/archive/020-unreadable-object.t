# An object that cannot be read stops the command: every file is read
# before the archive is built.
args: archive -o out.a f.obj missing.o
status: 2
=== file f.obj hex
6486 0000 00000000 14000000 01000000 0000 0000
66000000 00000000 00000000 0100 2000 02 00
04000000
=== stderr
zarn: missing.o: cannot read the file
