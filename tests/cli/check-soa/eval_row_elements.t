# Components of rows that are small float vectors, written and read by a
# constant index (the component's column, then the row): s[1] = (1, 2, 7,
# 4), s[2].w = 7 + 4 = 11; 2 + 7 * 10 + 11 * 100 + 0 + 0 = 1172 = 0x494.
args: eval --simd=scalar t.zr ev
=== file t.zr
i64 ev() {
    soa [4]f32x4 s;
    s[1] = f32x4(1.0, 2.0, 3.0, 4.0);
    s[1][2] = 7.0;
    s[2][3] = s[1][2] + s[1].w;
    ret i64(s[1][1] + s[1][2] * 10.0 + s[2].w * 100.0 + s[2][0] * 1000.0 + s[0].y * 10000.0);
}
=== stdout
ok 0x494
