# A wasm library imports its memory.
args: build --target wasm32 --lib -o a.wasm a.zr
status: 2
=== stderr
zarn: `--lib` on wasm needs `--import-memory`; the engine owns the memory
