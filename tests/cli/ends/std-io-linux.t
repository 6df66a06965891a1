# The standard library's own imports need no import check on Linux; the
# finding of the embedded `io` text's write loop is printed with the rest.
args: ends --target linux t.zr
status: 0
=== file t.zr
use io;
nul main() { io.print("x"); }
=== stderr
std/io.zr:14:5: would be an error: this loop might never end: the body never steps `done`; make `done += 1;` one of the body's own statements, or state a bound with `@max(limit)` before the `{`
std/fmt.zr:15:5: would be an error: this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, or state a bound with `for @max(limit) { }`
std/fmt.zr:51:5: would be an error: this loop has no bound: leave it on its first pass, count with `for i in u32(0)..limit { }`, or state a bound with `for @max(limit) { }`
