# The os module reads the arguments through the stack pointer the entry
# stub stored in the state page.
args: build --target linux -o show a.zr
run: ./show one two
status: 3
=== file a.zr
use io;
use os;
i32 main() {
    usz i = 1;
    for i < os.arg_count() {
        io.println(os.arg(i));
        i += 1;
    }
    ret i32(os.arg_count());
}
=== stdout
one
two
