# Hello from a RISC-V executable under qemu: main's i32 result is the exit
# status.
args: build --target linux-riscv64 -o h h.zr
run: qemu-riscv64 ./h
status: 42
=== file h.zr
use io;
i32 main() {
    io.print("hello\n");
    ret 42;
}
=== stdout
hello
