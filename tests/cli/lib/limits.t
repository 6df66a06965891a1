# The System V thunks take arguments in registers only: at most 6 integer
# and 8 floating-point parameters, for exports and for C functions called
# from the library alike. Every finding is reported in one build.
args: build --lib --target linux -o m.o a.zr
status: 1
=== file a.zr
@lib("c") ext f64 wide(f64 a, f64 b, f64 c, f64 d, f64 e, f64 f, f64 g, f64 h, f64 i);
ext i64 seven(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f, i64 g) { ret a + g; }
ext i64 six(i64 a, i64 b, i64 c, i64 d, i64 e, i64 f, f64 x, f32 y) { ret a + f; }
ext f64 calls_wide(f64 x) { ret wide(x, x, x, x, x, x, x, x, x); }
=== stderr
a.zr:1:11: error: not supported in a library on target linux yet: more than 6 integer or 8 floating-point parameters
a.zr:2:1: error: not supported in a library on target linux yet: more than 6 integer or 8 floating-point parameters
