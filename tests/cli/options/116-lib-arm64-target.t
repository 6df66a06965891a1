# Libraries are not written for linux-arm64 yet.
args: build --target linux-arm64 --lib -o x.o a.zr
status: 2
=== stderr
zarn: `--lib` is not supported on target linux-arm64 yet
