# bench-lex needs a file and a run count.
args: bench-lex a.zr
status: 2
=== stderr
usage: zarn1 bench-lex <file.zr> <runs>
