# ir dumps the native IR, which wasm targets do not have.
args: ir --target wasm64 a.zr
status: 2
=== stderr
zarn: `ir` dumps the x86-64 IR; the wasm64 back end has none yet
