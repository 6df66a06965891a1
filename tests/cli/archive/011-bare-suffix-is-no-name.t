# ".a" alone names no archive.
args: archive -o .a missing.o
status: 2
=== stderr
zarn: `archive` writes `-o <file>.a` (GNU format) or `-o <file>.lib` (Windows format)
