# The embedded io writes to standard output; a nul main exits with 0.
args: build --target linux hello.zr
run: ./hello
=== file hello.zr
use io;
nul main() {
    io.println("hello");
}
=== stdout
hello
