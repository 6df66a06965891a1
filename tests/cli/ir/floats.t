# Float literals are their IEEE bit patterns (1.5, 2.0 and 0.25 as f64),
# float arithmetic and comparison are fop ops in the f64 format, and an i32
# widens to f64 implicitly with fop fromint.
args: ir t.zr
status: 0
=== file t.zr
bool main(i32 a) {
    f64 x = 1.5;
    f64 y = x * 2.0 + 0.25;
    f64 from = a;
    ret y < from;
}
=== stdout
fn t.main
  %1 param w0
  %2 const 4609434218613702656
  %3 var var1 words 1
  %4 stv var1 %2 f64
  %5 ldv var1 f64
  %6 const 4611686018427387904
  %7 fop arith f64 * %5 %6
  %8 const 4598175219545276416
  %9 fop arith f64 + %7 %8
  %10 var var2 words 1
  %11 stv var2 %9 f64
  %12 ldv var0 i32
  %13 fop fromint f64 i32 %12
  %14 var var3 words 1
  %15 stv var3 %13 f64
  %16 ldv var2 f64
  %17 ldv var3 f64
  %18 fop cmp f64 lt %16 %17
  %19 ret %18
  %20 scope slots 0
