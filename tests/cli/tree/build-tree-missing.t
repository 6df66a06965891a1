# A missing stream: the read error, status 2.
args: build --tree --stream gone.zrtree --target linux
status: 2
=== stderr
zarn: gone.zrtree: No such file or directory (os error 2)
