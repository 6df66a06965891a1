# --host applies to wasm libraries only.
args: build --host h.txt --lib -o a.obj a.zr
status: 2
=== stderr
zarn: `--host` applies to `--lib` on wasm32 and wasm64 only
