# --host applies to wasm libraries only.
args: build --target wasm32 --host h.txt a.zr
status: 2
=== stderr
zarn: `--host` applies to `--lib` on wasm32 and wasm64 only
