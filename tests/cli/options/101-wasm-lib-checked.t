# A wasm library with --checked.
args: build --target wasm64 --lib --checked a.zr
status: 2
=== stderr
zarn: `--lib` cannot be combined with `--checked`: a library cannot end the process of its caller
