# A wasm library with --resources.
args: build --target wasm32 --lib --resources r.txt a.zr
status: 2
=== stderr
zarn: `--lib` cannot be combined with `--resources`
