# A profile maximum above the wasm32 limit.
args: build --target wasm32 --lib --import-memory -o a.wasm --host profile.txt a.zr
status: 2
=== file profile.txt
module env
memory max 70000
=== stderr
zarn: the host profile `profile.txt` has a memory of up to 70000 pages, which is beyond wasm32 (at most 65536 pages); build with `--target wasm64`
