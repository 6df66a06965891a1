# The types of columns and column elements without checking them (what
# scalar splats and vector construction ask first): `s.m[1]` and
# `s[0].v.w` are `f32` scalars splatted across `f32x4`, `s.v.x[0]` and
# `t.p.m[2]` are `f32` elements, `t.k[1]` an `i32`, `s.m.len` a `usz`,
# `e.y` a vector member. a = (9, 12, 15, 18), b = (1, 4), c = (9, 2),
# d = (7, 4), e = a - 4, g = e + 8.
args: eval --simd=scalar t.zr ev
=== file t.zr
rec P { f32x4 v; f32 m; }
rec Q { P p; i32 k; }
u64 put(u64 r, f32 x) { ret r * 256 + u64(x); }
u64 ev() {
    soa [4]P s;
    soa [3]Q t;
    for i in usz(0)..4 { s[i].m = f32(i) + 1.0; }
    s[0].v = f32x4(1.0, 2.0, 3.0, 4.0);
    f32x4 a = s[0].v + s.m[1];
    a *= s.m[2];
    f32x2 b = f32x2(s.v.x[0], s.m[3]);
    t[2].p.m = 7.0;
    t[1].k = 9;
    i32x2 c = i32x2(t.k[1], 2);
    f32x2 d = f32x2(t.p.m[2], f32(s.m.len));
    f32x4 e = a - s[0].v.w;
    f32x4 g = e + e.y;
    u64 r = put(put(put(put(0, a.x), a.w), b.x * 10.0 + b.y), f32(c.x * 10 + c.y));
    ret put(put(put(put(r, d.x * 10.0 + d.y), e.x), e.w), g.z);
}
=== stdout
ok 0x9120e5c4a050e13
