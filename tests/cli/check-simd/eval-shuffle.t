# A one-operand shuffle reverses; a two-operand one interleaves the low
# halves: (4, 3, 2, 1) and (1, 5, 2, 6).
args: eval --simd=scalar t.zr ev
=== file t.zr
i64 ev() {
    i32x4 a = i32x4(1, 2, 3, 4);
    i32x4 b = i32x4(5, 6, 7, 8);
    i32x4 r = simd.shuffle(a, "\x03\x02\x01\x00");
    i32x4 s = simd.shuffle(a, b, "\x00\x04\x01\x05");
    ret (i64(r[0]) + i64(r[1]) * 100 + i64(r[2]) * 10000 + i64(r[3]) * 1000000) + (i64(s[0]) + i64(s[1]) * 100 + i64(s[2]) * 10000 + i64(s[3]) * 1000000) * 100000000;
}
=== stdout
ok 0x2238fb6688690
