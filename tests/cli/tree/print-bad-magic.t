# A file that is not a tree stream: the reader's first error, status 1.
args: print
status: 1
=== file main.zrtree
hello, world
=== stderr
main.zrtree: error: not a tree stream (the magic is not ZRTR)
