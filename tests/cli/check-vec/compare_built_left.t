# Ordered comparisons of 64-bit element vectors whose left operand is a
# vector built in place (its type is known before it is checked, so the
# operator is a vector one), and a vector built from two halves:
# 2 > d is lane 0 (1); 2 <= d lanes 1-3 (e); 3 >= u lanes 0 and 3 (9);
# 3 < u lanes 1 and 2 (6); (3, 1, -1, -3) > 0 lanes 0 and 1 (3).
args: eval --simd=scalar t.zr ev
status: 0
=== file t.zr
u64 ev() {
    f64x4 d = f64x4(1.0, 2.0, 3.0, 4.0);
    u64x4 u = u64x4(1, 18446744073709551615, 5, 0);
    u64 h = u64(simd.bits(f64x4(2.0, 2.0, 2.0, 2.0) > d));
    h = h * 16 + u64(simd.bits(f64x4(2.0, 2.0, 2.0, 2.0) <= d));
    h = h * 16 + u64(simd.bits(u64x4(3, 3, 3, 3) >= u));
    h = h * 16 + u64(simd.bits(u64x4(3, 3, 3, 3) < u));
    f64x4 joined = f64x4(f64x2(4.0, 3.0), f64x2(2.0, 1.0)) - d;
    h = h * 16 + u64(simd.bits(joined > f64x4(0.0, 0.0, 0.0, 0.0)));
    ret h;
}
=== stdout
ok 0x1e963
