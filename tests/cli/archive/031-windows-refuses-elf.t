# The Windows flavour holds COFF objects only; the ELF magic alone decides.
args: archive -o out.LIB f.obj e.o
status: 1
=== file f.obj hex
6486 0000 00000000 14000000 01000000 0000 0000
66000000 00000000 00000000 0100 2000 02 00
04000000
=== file e.o hex
7f454c46 02
=== stderr
zarn: archive: a Windows archive holds COFF objects only
