# The embedded Linux os module offers the whole core API and checks
# cleanly against the Linux x86-64 import check (its findings are the
# read and write loops, whose step the checker cannot see).
args: ends --target linux t.zr
status: 0
=== file t.zr
use os;
use mem;
i32 main() {
    usz n = os.arg_count();
    []u8 first = os.arg(0);
    os.File f;
    if os.open_file(first, out f) == os.Open.ok {
        os.close_file(wr f);
    }
    mem.Arena a;
    []u8 data;
    bool read = os.read_file("in", wr a, out data);
    bool wrote = os.write_file("out", data);
    bool made = os.write_executable("prog", data);
    usz size;
    bool sized = os.file_size("in", out size);
    u64 seconds = os.ticks() / os.ticks_per_second();
    if !read || !wrote || !made || !sized || seconds > 1 {
        os.exit(i32(os.last_errno()));
    }
    ret i32(n);
}
=== stderr
std/os.zr:308:5: would be an error: this loop might never end: the body never steps `done`; make `done += 1;` one of the body's own statements, or state a bound with `@max(limit)` before the `{`
std/os.zr:357:5: would be an error: this loop might never end: the body never steps `done`; make `done += 1;` one of the body's own statements, or state a bound with `@max(limit)` before the `{`
std/mem.zr:114:9: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/mem.zr:144:5: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/mem.zr:165:5: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
