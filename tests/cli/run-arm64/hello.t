# A linux-arm64 executable prints through the WriteFile substitute and
# ends with main's result as its status.
args: build --target linux-arm64 h.zr -o h
run: sh -c "qemu-aarch64 ./h; echo status $?"
=== file h.zr
use io;
i32 main() {
    io.println("hello");
    ret 42;
}
=== stdout
hello
status 42
