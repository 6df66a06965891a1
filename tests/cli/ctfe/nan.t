# A callee that meets a NaN is a compile error of the caller, with or
# without the report.
args: build -O1 --target linux -o p a.zr
status: 1
=== file a.zr
u32 ratio(u32 a) { f64 z = f64(a); f64 q = z / z; if q == q { ret 1; } ret 2; }
nul main() { u32 x = ratio(0); }
=== stderr
a.zr:2:27: error: the compile-time evaluation of `ratio(0)` meets a NaN, and a NaN is not a value at compile time
