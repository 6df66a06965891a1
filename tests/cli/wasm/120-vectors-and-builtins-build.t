# Vectors, the `simd` builtins, the scalar `bit` and `math` builtins and
# atomics build on wasm: a module is written.
args: build --target wasm32 -o p.wasm a.zr
files-after: a.zr p.wasm
status: 0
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
