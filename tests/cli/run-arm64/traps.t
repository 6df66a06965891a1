# Division by zero calls the trap routine, which ends the process with
# signal 8 (status 136); an exceeded @max bound stops at BRK (signal 5,
# status 133); MIN / -1 gives MIN and x % -1 gives 0, as on x86-64.
args: build --target linux-arm64 t.zr -o t
run: sh -c "qemu-aarch64 ./t 2>/dev/null; echo $?; qemu-aarch64 ./t a 2>/dev/null; echo $?; qemu-aarch64 ./t a b; echo $?"
=== file t.zr
use io;
use fmt;
use os;
i64 divide(i64 a, i64 b) { ret a / b; }
u32 spin(u32 n) {
    u32 i = 0;
    for i < n @max(10) { i += 1; }
    ret i;
}
i32 main() {
    u64 args = os.arg_count();
    if args == 1 { ret i32(divide(7, i64(args) - 1)); }
    if args == 2 { ret i32(spin(20)); }
    i64 min = -9223372036854775807 - 1;
    i64 m = -1;
    [fmt.HEX_DIGITS]u8 buf;
    io.println(fmt.hex(u64(min / m), wr buf));
    io.println(fmt.hex(u64(min % m), wr buf));
    ret 0;
}
=== stdout
136
133
8000000000000000
0
0
