# Splats and conversions of vector type names in the interpreter: a
# variable and a literal splat (-7.75 + 0.5), the float lanes truncated
# toward zero (-7), widened to f64 (-7.0 x -10 = 70), a bool splat into a
# mask (4 lanes) and 65537 narrowed to u16 by wrapping (1): 70401.
args: eval --simd=scalar t.zr ev
status: 0
=== file t.zr
u64 ev() {
    f32 x = -7.75;
    f32x4 a = f32x4(x) + f32x4(0.5);
    i32x4 t = i32x4(a);
    f64x4 d = f64x4(t);
    m32x4 m = m32x4(true);
    u32x8 big = u32x8(65537);
    u16x8 cut = u16x8(big);
    ret u64(i64(d[0] * -10.0)) * 1000 + simd.count(m) * 100 + u64(cut[7]);
}
=== stdout
ok 0x11301
