args: build --target wasm32 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
i32 main(i32 x) { ret 0; }
=== stderr
a.zr:1:1: error: `main` must be `nul main()` or `i32 main()`
