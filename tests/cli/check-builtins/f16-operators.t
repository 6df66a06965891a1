# f16 operators and compound assignment work through f32 and round back
# to binary16 after every operation: 2048 + 1 is a tie and stays 2048.
# Word: sum x 100 (375) | a < b << 16 | (1 + 0.5) x 4 << 20 | -3 + 10 << 28
# | 2048 + 1 << 32.
args: eval t.zr check
=== file t.zr
u64 check() {
    f16 a = f16(1.5);
    f16 b = f16(2.25);
    f16 s = a + b;
    u64 word = u64(f32(s) * 100.0);
    if a < b { word |= 1 << 16; }
    if b < a { word |= 2 << 16; }
    f16 c = f16(1.0);
    c += f16(0.5);
    c *= f16(4.0);
    word |= u64(f32(c)) << 20;
    f16 n = -f16(3.0);
    word |= u64(f32(n) + 10.0) << 28;
    f16 t = f16(2048.0);
    t += f16(1.0);
    word |= u64(f32(t)) << 32;
    ret word;
}
i32 main() { ret 0; }
=== stdout
ok 0x80070610177
