# The type f16 is refused on the wasm targets.
args: build --target wasm32 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
f16 half(f16 x) { ret x; }
nul main() {}
=== stderr
a.zr:1:1: error: the type `f16` is not supported on the wasm32 target yet
