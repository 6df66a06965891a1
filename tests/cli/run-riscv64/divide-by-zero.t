# Division by zero reaches the trap stub, which ends the program with
# SIGFPE: the shell's status 128 + 8.
args: build --target linux-riscv64 -o d d.zr
run: sh -c 'qemu-riscv64 ./d; echo status $?'
status: 0
=== file d.zr
use os;
i32 div(i32 a, i32 b) { ret a / b; }
i32 main() { ret div(7, i32(os.arg_count()) - 1); }
=== stdout
status 136
=== stderr
Floating point exception
