# A nul main exits with status 0; the arguments arrive through the stack
# pointer the start code stored in the state page.
args: build --target linux-riscv64 -o show a.zr
run: qemu-riscv64 ./show one two
=== file a.zr
use io;
use os;
nul main() {
    usz i = 1;
    for i < os.arg_count() {
        io.println(os.arg(i));
        i += 1;
    }
}
=== stdout
one
two
