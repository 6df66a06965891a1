# wasm32 memories have at most 65536 pages.
args: build --target wasm32 --lib --import-memory -o a.wasm --max-pages 65537 a.zr
status: 2
=== stderr
zarn: `--max-pages` takes a number from 1 to 65536 on wasm32
