# fuzz-tree needs a stream, an iteration count and a seed.
args: fuzz-tree a.zrtree 5
status: 2
=== stderr
usage: zarn1 fuzz-tree <file.zrtree> <iterations> <seed>
