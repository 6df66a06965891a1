# The wasm os text checks as a program module: the wasm targets' checker is
# not built yet, so the x86-64 checker reads the text and its host module
# from the library's folder (the Windows target takes any import).
args: ends --target x86-64 t.zr
status: 0
=== file os.zr from ../../../src/std/wasm/os.zr
=== file host.zr from ../../../src/std/wasm/host.zr
=== file t.zr
use os;
use mem;
i32 main() {
    usz n = os.arg_count();
    []u8 first = os.arg(1);
    os.File f;
    if os.open_file(first, out f) == os.Open.ok {
        os.close_file(wr f);
    }
    mem.Arena a;
    []u8 data;
    bool read = os.read_file("x.zr", wr a, out data);
    bool wrote = os.write_file("out", data);
    usz size;
    bool sized = os.file_size("x.zr", out size);
    u64 t = os.ticks() / os.ticks_per_second();
    if !read || !wrote || !sized || t > 1 || !os.directory_exists(".") {
        os.exit(1);
    }
    ret i32(n);
}
=== stderr
os.zr:62:5: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/mem.zr:101:9: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/mem.zr:131:5: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/mem.zr:152:5: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
