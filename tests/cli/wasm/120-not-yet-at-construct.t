# The vector `simd` builtins have no wasm code yet: a function that calls
# one is refused at the call, not with an internal error, and nothing is
# written; vectors, the scalar `bit` and `math` builtins and atomics build.
args: build --target wasm32 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
f32 lanes(f32 x) {
    f32 y = x * 2.0;
    f32x4 v = f32x4(y, 1.0, 2.0, 3.0);
    ret simd.sum(v + v);
}
u32 ones(u32 x) { u32 y = x + 1; ret bit.popcount(y); }
f64 root(f64 x) { ret math.sqrt(x); }
i32 bump(wr i32 n) { ret atomic.add(wr n, 1, .seq_cst); }
nul main() {}
=== stderr
a.zr:4:17: error: not supported by the stage-0 backend yet: `simd` builtins on the wasm32 target
