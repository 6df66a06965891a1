# simd.bitcast keeps the bits (1.0 as f32 is 0x3f800000); simd.lanes is
# the element count, 32 bytes' worth for a width-agnostic type.
args: eval --simd=scalar t.zr ev
=== file t.zr
i64 ev() {
    f32x4 f = simd.splat(1.0);
    u32x4 b = simd.bitcast(f);
    ret i64(b[2]) + i64(simd.lanes(f32xw)) * 10000000000 + i64(simd.lanes(u16x8)) * 1000000000000 + i64(simd.lanes(m64x4)) * 100000000000000;
}
=== stdout
ok 0x17325c6f0a000
