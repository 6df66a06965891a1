# --header applies to native libraries only.
args: build --target wasm32 --lib --import-memory -o a.wasm --header a.h a.zr
status: 2
=== stderr
zarn: `--header` applies to `build --lib` on a native target only
