# Swizzles of rows whose components are columns: a row of a record's
# vector field, a row of a `soa` array of vectors and a row of a nested
# record's vector are read through a swizzle, stored through one, and
# updated with `+=` and `*=`; components not selected keep their values.
# Each result is one byte of the word: a = (4, 2), s[1].v.z stays 3;
# s[2].v = (2, 20.5, 4, 40.25) (bytes 2, 82, 4, 161); u[3] = (8, 6, 7, 5)
# (bytes 68, then 7 in a nibble, 57 with b.x = 5); b = (5, 3, 1) (31).
args: eval t.zr ev
=== file t.zr
rec P { f32x4 v; f32 m; }
rec Q { P p; i32 k; }
u64 put(u64 r, f32 x) { ret r * 256 + u64(x); }
u64 ev() {
    soa [4]P s;
    soa [4]f32x4 u;
    soa [3]Q t;
    s[1].v = f32x4(1.0, 2.0, 3.0, 4.0);
    f32x2 a = s[1].v.wy;
    s[2].v = f32x4(10.0, 20.0, 30.0, 40.0);
    s[2].v.zx = a;
    s[2].v.yw += f32x2(0.5, 0.25);
    u[3] = f32x4(5.0, 6.0, 7.0, 8.0);
    u[3].wx = u[3].xw;
    t[1].p.v = f32x4(1.0, 1.0, 1.0, 1.0);
    t[1].p.v.yz *= f32x2(3.0, 5.0);
    f32x3 b = t[1].p.v.zyx;
    u64 r = put(put(put(0, a.x), a.y), s[1].v.z);
    r = put(put(put(put(r, s[2].v.x), s[2].v.y * 4.0), s[2].v.z), s[2].v.w * 4.0);
    r = put(r, u[3].x + u[3].y * 10.0);
    ret put(put(r * 16 + u64(u[3].z), u[3].w + b.x * 10.0), b.y * 10.0 + b.z);
}
=== stdout
ok 0x3025204a1447371f
