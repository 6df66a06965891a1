# wasm64 memories have at most 2^48 pages.
args: build --target wasm64 --lib --import-memory -o a.wasm --max-pages 281474976710657 a.zr
status: 2
=== stderr
zarn: `--max-pages` takes a number from 1 to 281474976710656 on wasm64
