# Rows that are small float vectors stored as columns: a whole vector
# scattered into a row, copied row to row, one component written through
# its column; 1 + 9 * 10 + 4 * 100 = 491 = 0x1eb.
args: eval t.zr ev
=== file t.zr
rec P { f32x4 v; }
i64 ev() {
    soa [4]P s;
    s[1].v = f32x4(1.0, 2.0, 3.0, 4.0);
    s[0].v = s[1].v;
    s[0].v.z = 9.0;
    ret i64(s[0].v.x + s[0].v.z * 10.0 + s[1].v.w * 100.0);
}
=== stdout
ok 0x1eb
