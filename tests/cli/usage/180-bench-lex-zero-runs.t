# A run count must be 1 or more.
args: bench-lex a.zr 0
status: 2
=== stderr
usage: zarn1 bench-lex <file.zr> <runs>
