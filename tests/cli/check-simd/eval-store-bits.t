# simd.store_bits writes mask number pos of the buffer, lane 0 lowest:
# with 4 lanes (1011) mask 3 is bits 4 to 7 of byte 1, bits 0 to 3 kept;
# then with 2 lanes (lane 0 set) mask 5 is bits 2 and 3 of the same byte
# (0xDA becomes 0xD6); with 16 lanes (0, 2, 7 and 8 set: 0x185) mask 1 is
# bytes 2 and 3. The result shows byte 0 first.
args: eval --simd=scalar t.zr ev
status: 0
=== file t.zr
u64 ev() {
    [8]u8 buf;
    for i in usz(0)..8 { buf[i] = 0xAA; }
    m32x4 four = simd.bitcast(i32x4(-1, 0, -1, -1));
    simd.store_bits(wr buf, 3, four);
    m64x2 two = simd.bitcast(i64x2(-1, 0));
    simd.store_bits(wr buf, 5, two);
    m8x16 sixteen = simd.bitcast(u64x2(0x8000000000800080, 0x80));
    simd.store_bits(wr buf, 1, sixteen);
    u64 h = 0;
    for i in usz(0)..8 { h |= u64(buf[7 - i]) << u64(8 * i); }
    ret h;
}
=== stdout
ok 0xaad68501aaaaaaaa
