# Without --stream, print reads main.zrtree; a missing file is a read error.
args: print
status: 2
=== stderr
zarn: main.zrtree: No such file or directory (os error 2)
