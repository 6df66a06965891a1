# fuzz-tree on a missing stream: the read error, status 2.
args: fuzz-tree gone.zrtree 10 1
status: 2
=== stderr
zarn: gone.zrtree: No such file or directory (os error 2)
