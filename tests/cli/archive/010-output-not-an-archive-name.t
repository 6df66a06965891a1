# The output must end in .a or .lib: anything else is refused before any
# object is read.
args: archive -o out.tar missing.o
status: 2
=== stderr
zarn: `archive` writes `-o <file>.a` (GNU format) or `-o <file>.lib` (Windows format)
