# A build from a stream prints the source build's diagnostics with the
# node at each token; nothing is written.
args: build --tree --target linux -o p
status: 1
files-after: main.zrtree
=== file main.zrtree from unknown_name.zrtree
=== stderr
main.zr:2:13: error: unknown name `y` [node 3]
