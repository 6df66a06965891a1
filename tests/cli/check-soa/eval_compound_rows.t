# Compound assignments to rows of vectors: the row is gathered, combined
# with the right side (a scalar splatted for `*=`) and scattered back.
# s[0].v = (11, 22, 33, 44), s[1].v = (2, 4, 6, 8), q[2] = (0, -0.75):
# 22 + 8 * 100 - 0.75 * 1000 = 72 = 0x48.
args: eval --simd=scalar t.zr ev
=== file t.zr
rec P { f32x4 v; i32 n; }
i64 ev() {
    soa [4]P s;
    s[1].v = f32x4(1.0, 2.0, 3.0, 4.0);
    s[0].v = f32x4(10.0, 20.0, 30.0, 40.0);
    s[0].v += s[1].v;
    s[1].v *= 2.0;
    soa [3]f32x2 q;
    q[2] = f32x2(0.5, 0.25);
    q[2] -= f32x2(0.5, 1.0);
    ret i64(s[0].v.y + s[1].v.w * 100.0 + q[2].y * 1000.0);
}
=== stdout
ok 0x48
