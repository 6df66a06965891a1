# The seed is read as a count, so 0 is refused.
args: fuzz-tree a.zrtree 5 0
status: 2
=== stderr
usage: zarn1 fuzz-tree <file.zrtree> <iterations> <seed>
