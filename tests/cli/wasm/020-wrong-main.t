# `main` must take nothing and give `nul` or `i32`.
args: build --target wasm64 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
u8 main() { ret 1; }
=== stderr
a.zr:1:1: error: `main` must be `nul main()` or `i32 main()`
