# simd.part takes the k-th group of the part's lane count: part 1 of the
# i8 bytes 0, 1, ..., 15 as an i8x8 is 8 .. 15; part 3 of the i32 values
# 0, 1, ..., 7 as an i32x2 is 6 and 7. 8 + 15 * 100 + 6 * 10000 + 7 * 1000000.
args: eval --simd=scalar t.zr ev
=== file t.zr
i64 ev() {
    [16]i8 bytes;
    for i in usz(0)..16 { bytes[i] = i8(i); }
    i8x16 v = simd.load(&bytes[0]);
    i8x8 q = simd.part(v, 1);
    i32x8 w = i32x8(0, 1, 2, 3, 4, 5, 6, 7);
    i32x2 r = simd.part(w, 3);
    ret i64(q[0]) + i64(q[7]) * 100 + i64(r[0]) * 10000 + i64(r[1]) * 1000000;
}
=== stdout
ok 0x6bc004
