# simd.select takes a's element where the mask is set, b's (a splat of
# 9) where it is clear: a > (2, 0, 5, 3) is (no, yes, no, yes).
args: eval --simd=scalar t.zr ev
=== file t.zr
i64 ev() {
    i32x4 a = i32x4(1, 2, 3, 4);
    i32x4 b = simd.splat(9);
    m32x4 m = a > i32x4(2, 0, 5, 3);
    i32x4 r = simd.select(m, a, b);
    ret (i64(r[0]) + i64(r[1]) * 100 + i64(r[2]) * 10000 + i64(r[3]) * 1000000);
}
=== stdout
ok 0x3e6961
