# An exceeded @max bound ends at EBREAK: SIGTRAP, status 128 + 5.
args: build --target linux-riscv64 -o m m.zr
run: sh -c 'qemu-riscv64 ./m; echo status $?'
status: 0
=== file m.zr
use os;
@max(3) u32 down(u32 n) {
    if n == 0 { ret 0; }
    ret down(n - 1) + 1;
}
i32 main() { ret i32(down(u32(os.arg_count()) + 5)); }
=== stdout
status 133
=== stderr
Trace/breakpoint trap
