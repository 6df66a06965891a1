# The wasm memory options need --lib.
args: build --target wasm32 --max-pages 16 a.zr
status: 2
=== stderr
zarn: `--import-memory`, `--shared-memory` and `--max-pages` apply to `--lib` on wasm32 and wasm64 only
