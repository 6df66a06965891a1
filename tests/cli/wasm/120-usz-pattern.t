# isz/usz patterns are checked at the target's pointer width: 2^32 does not
# fit in a wasm32 usz, and -2^31 - 1 not in a wasm32 isz.
args: build --target wasm32 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
i32 f(usz v) { match v { 4294967296 { ret 1; } else { ret 0; } } }
i32 g(isz v) { match v { -2147483649..=0 { ret 1; } else { ret 0; } } }
i32 h(usz v) { match v { 4294967295 { ret 1; } else { ret 0; } } }
nul main() {}
=== stderr
a.zr:1:26: error: `4294967296` does not fit in `usz`
a.zr:2:26: error: `-2147483649` does not fit in `isz`
