# Row members, a gathered row read, a scattered row write, `s.len` and a
# column element, run by the interpreter: s[5] gets row 3 (id 40, pos.y
# 1.5), so the result is 40 + 7 * 100 + 8 * 10000 + 3 * 1000000
# + 40 * 100000000 = 4003080740 = 0xee9a2a24.
args: eval --simd=scalar t.zr ev
=== file t.zr
rec P { f32x3 pos; i32 id; }
i64 ev() {
    soa [8]P s;
    s[2].id = 7;
    s[3].pos.y = 1.5;
    s[3].id = 40;
    P p = s[3];
    s[5] = p;
    usz n = s.len;
    i32 id3 = s.id[3];
    ret i64(s[5].id) + i64(s[2].id) * 100 + i64(n) * 10000 + i64(s[5].pos.y * 2.0) * 1000000 + i64(id3) * 100000000;
}
=== stdout
ok 0xee9a2a24
