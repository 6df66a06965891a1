# Whole-file writes and reads through the os module, and its error numbers.
args: build --target linux -o f f.zr
run: ./f
=== file f.zr
use io;
use os;
use mem;
i32 main() {
    if !os.write_file("out.txt", "stored\n") {
        ret 1;
    }
    mem.Arena a;
    if !mem.arena_init(out a, 4096) {
        ret 2;
    }
    []u8 data;
    if !os.read_file("out.txt", wr a, out data) {
        ret 3;
    }
    io.print(data);
    os.File f;
    if os.open_file(".", out f) != os.Open.failed || os.last_errno() != 21 {
        ret 4;
    }
    if os.open_file("missing/dir/x", out f) != os.Open.failed || os.last_errno() != 20 {
        ret 5;
    }
    if os.open_file("caf\xe9", out f) != os.Open.failed || os.last_errno() != 22 {
        ret 6;
    }
    usz size;
    if !os.file_size("out.txt", out size) || size != 7 {
        ret 7;
    }
    ret 0;
}
=== stdout
stored
