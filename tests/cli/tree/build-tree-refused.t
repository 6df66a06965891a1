# A stream the reader refuses: its first error, status 1, no output.
args: build --tree --target linux -o p
status: 1
files-after: main.zrtree
=== file main.zrtree
hello, world
=== stderr
main.zrtree: error: not a tree stream (the magic is not ZRTR)
