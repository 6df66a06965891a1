# Width-agnostic masks and vectors where the builtins accept them:
# simd.count and simd.any of an m8xw (32 elements) and the integer
# simd.sum of an i32xw (8 elements). a > 1 holds for 30 of the bytes
# 0, 1, 2, ..., 31; the sum is 8 * 5 = 40.
args: eval --simd=scalar t.zr ev
=== file t.zr
u64 ev() {
    [32]u8 bytes;
    for i in usz(0)..32 { bytes[i] = u8(i); }
    u8xw a = simd.load(&bytes[0]);
    m8xw m = a > simd.splat(1);
    i32xw v = simd.splat(5);
    u64 any = 0;
    if simd.any(m) { any = 1; }
    ret simd.count(m) * 1000 + any * 100 + u64(simd.sum(v));
}
=== stdout
ok 0x75bc
