# simd.load reads four elements from a[2] on; simd.store writes v + v
# over a[0..4] and leaves a[5]: (3, 4, 5, 6), then a[0] = 6 and a[5] = 6.
args: eval --simd=scalar t.zr ev
=== file t.zr
i64 ev() {
    [8]i32 a;
    for i in usz(0)..8 { a[i] = i32(i) + 1; }
    i32x4 v = simd.load(&a[2]);
    simd.store(&a[0], v + v);
    ret (i64(v[0]) + i64(v[1]) * 100 + i64(v[2]) * 10000 + i64(v[3]) * 1000000) + i64(a[0]) * 100000000 + i64(a[3]) * 10000000000 + i64(a[5]) * 1000000000000;
}
=== stdout
ok 0x591108ca863
