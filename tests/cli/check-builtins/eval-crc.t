# The published CRC-32C check value of "123456789": start from all ones,
# feed the bytes, complement at the end (the builtin itself applies no
# complement); once a byte at a time and once as a u64 and a u8.
args: eval t.zr check
status: 0
=== file t.zr
u32 bytes() {
    u32 c = 0xFFFFFFFF;
    c = bit.crc32c(c, u8(0x31));
    c = bit.crc32c(c, u8(0x32));
    c = bit.crc32c(c, u8(0x33));
    c = bit.crc32c(c, u8(0x34));
    c = bit.crc32c(c, u8(0x35));
    c = bit.crc32c(c, u8(0x36));
    c = bit.crc32c(c, u8(0x37));
    c = bit.crc32c(c, u8(0x38));
    c = bit.crc32c(c, u8(0x39));
    ret ~c;
}
u32 words() {
    u32 c = bit.crc32c(u32(0xFFFFFFFF), u64(0x3837363534333231));
    ret ~bit.crc32c(c, u8(0x39));
}
u64 check() { ret (u64(bytes()) << 32) | u64(words()); }
=== stdout
ok 0xe3069283e3069283
