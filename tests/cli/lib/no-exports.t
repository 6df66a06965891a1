# A library must export a function; `pub` alone exports nothing.
args: build --lib --target linux -o m.o a.zr
status: 1
=== file a.zr
pub i64 f(i64 v) { ret v; }
=== stderr
a.zr: error: the library exports no functions
