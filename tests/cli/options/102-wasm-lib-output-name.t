# A wasm library is named with -o <file>.wasm.
args: build --target wasm32 --lib --import-memory -o a.bin a.zr
status: 2
=== stderr
zarn: `--lib` on wasm writes a module; name it with `-o <file>.wasm`
