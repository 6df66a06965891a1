# A native library with --checked.
args: build --lib --checked -o a.obj a.zr
status: 2
=== stderr
zarn: `--lib` cannot be combined with `--checked`: a library cannot end the process of its caller
