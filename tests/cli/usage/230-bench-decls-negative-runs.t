# A run count has no minus sign.
args: bench-decls a.zr -1
status: 2
=== stderr
usage: zarn1 bench-decls <file.zr> <runs>
