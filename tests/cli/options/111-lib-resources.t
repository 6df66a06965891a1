# A native library with --resources.
args: build --target linux --lib --resources r.txt -o a.o a.zr
status: 2
=== stderr
zarn: `--lib` cannot be combined with `--resources`
