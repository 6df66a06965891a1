# As on x86-64: MIN / -1 gives MIN and x % -1 gives 0, for i64 and i32.
args: build --target linux-riscv64 -o q q.zr
run: qemu-riscv64 ./q
=== file q.zr
use io;
use fmt;
use os;
i64 div(i64 a, i64 b) { ret a / b; }
i64 rem(i64 a, i64 b) { ret a % b; }
i32 div32(i32 a, i32 b) { ret a / b; }
i32 rem32(i32 a, i32 b) { ret a % b; }
nul main() {
    [fmt.HEX_DIGITS]u8 buf;
    i64 m1 = -i64(os.arg_count());
    io.println(fmt.hex(u64(div(-9223372036854775807 - 1, m1)), wr buf));
    io.println(fmt.hex(u64(rem(-9223372036854775807 - 1, m1)), wr buf));
    io.println(fmt.hex(u64(rem(17, m1)), wr buf));
    io.println(fmt.hex(u64(u32(div32(-2147483647 - 1, i32(m1)))), wr buf));
    io.println(fmt.hex(u64(u32(rem32(-2147483647 - 1, i32(m1)))), wr buf));
}
=== stdout
8000000000000000
0
0
80000000
0
