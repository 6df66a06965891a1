# The wasm memory options on a native library.
args: build --lib --import-memory -o a.obj a.zr
status: 2
=== stderr
zarn: `--import-memory`, `--shared-memory` and `--max-pages` apply to `--lib` on wasm32 and wasm64 only
