# simd.mul_hi_round rounds (a x b + 0x4000) >> 15 and saturates: -0x8000
# times -0x8000 gives 0x7FFF (where the wrapping instruction gives -0x8000),
# 0x4000 times 0x4000 gives 0x2000, -0x8000 times 0x7FFF gives -0x7FFF and
# -1 times 1 rounds to 0. The lanes are printed as one word, lane 0 lowest.
args: eval --simd=scalar t.zr ev
status: 0
=== file t.zr
u64 ev() {
    i16x8 a = i16x8(-32768, 16384, -32768, -1, 0, 0, 0, 0);
    i16x8 b = i16x8(-32768, 16384, 32767, 1, 0, 0, 0, 0);
    i16x8 r = simd.mul_hi_round(a, b);
    u64x2 w = simd.bitcast(r);
    ret w[0];
}
=== stdout
ok 0x800120007fff
