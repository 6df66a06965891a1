# eval runs the native IR, which wasm targets do not have.
args: eval --target wasm32 a.zr f
status: 2
=== stderr
zarn: `eval` runs the x86-64 IR; the wasm32 back end has none yet
