# Wrapping, sign extension and signed division at several integer widths;
# the value is what `zarn eval p.zr compute` gives (0x800000457).
args: build --target linux -o p p.zr
run: ./p
status: 0
=== file p.zr
use io;
u64 compute() {
    i8 a = -100;
    i8 b = a - 50;
    u16 c = 65535;
    c += 2;
    i32 d = -7;
    i32 e = d / 2;
    i32 f = d % 3;
    i64 g = -1;
    u64 h = u64(g) >> 60;
    ret u64(u8(b)) + u64(c) * 1000 + u64(u32(e)) + u64(u32(f)) * 7 + h;
}
i32 main() {
    io.print_u64(compute());
    io.println("");
    ret 0;
}
=== stdout
34359739479
