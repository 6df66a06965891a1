# bench-parse-warm takes exactly two arguments.
args: bench-parse-warm a.zr 3 4
status: 2
=== stderr
usage: zarn1 bench-parse-warm <file.zr> <runs>
