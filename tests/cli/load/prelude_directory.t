# A directory as the prelude cannot be read.
args: build --prelude lib main.zr
status: 1
=== file main.zr
nul main() {}
=== file lib/x.zr
nul x() {}
=== stderr
main.zr:1:1: error: the prelude `lib` cannot be opened
