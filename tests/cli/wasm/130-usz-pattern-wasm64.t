# On wasm64 usz is 64 bits wide: the pattern 2^32 is accepted (and the
# i64 subject takes the chain of tests).
args: build --target wasm64 -o p.wasm a.zr
files-after: a.zr p.wasm
status: 0
=== file a.zr
i32 f(usz v) { match v { 4294967296 { ret 1; } else { ret 0; } } }
nul main() {}
