# The library's own maximum must cover the profile's.
args: build --target wasm64 --lib --import-memory -o a.wasm --host profile.txt --max-pages 100 a.zr
status: 2
=== file profile.txt
module env
memory max 200
=== stderr
zarn: the host profile `profile.txt` has a memory of up to 200 pages; `--max-pages` must be at least 200
