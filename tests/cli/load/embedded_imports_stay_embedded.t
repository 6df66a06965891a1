# The embedded bufio imports io and mem; those come from the embedded set,
# not from io.zr beside the root nor from a user file std/io.zr. Nothing
# but the root's own imports is read from the disk, so the load is clean
# and the checks go on through collection and the bodies; the termination
# findings of `ends` name std/ files only.
args: ends main.zr
status: 0
=== file main.zr
use bufio;
i32 main() { ret 0; }
=== file io.zr
use from_local_io;
=== file std/io.zr
use from_user_std_dir;
=== stderr
std/io.zr:20:5: would be an error: this loop might never end: the body never steps `done`; make `done += 1;` one of the body's own statements, or state a bound with `@max(limit)` before the `{`
std/mem.zr:101:9: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/mem.zr:131:5: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/mem.zr:152:5: would be an error: this loop might never end: compare an integer counter with a bound, `i < n` or `i > n`, alone or joined by `&&`, or state a bound with `@max(limit)` before the `{`
std/fmt.zr:15:5: would be an error: this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, or state a bound with `for @max(limit) { }`
std/fmt.zr:51:5: would be an error: this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, or state a bound with `for @max(limit) { }`
