# `a != b` on `i32x4` is a native `cmpeq` whose mask is complemented in
# place by a `not` of the result temporary onto itself.
args: ir t.zr
status: 0
=== file t.zr
nul f(i32x4 a, i32x4 b) {
    m32x4 m = a != b;
}
=== stdout
fn t.f
  %1 param w0
  %2 param w1
  %3 var var2 words 4
  %4 ldv var0 i32x4
  %5 ldv var1 i32x4
  %6 vop cmpeq i32x4 %4 %5 var2
  %7 addrv var2
  %8 vop not m32x4 %7 var2
  %9 addrv var2
  %10 var var3 words 2
  %11 vop load m32x4 %9 var3
  %12 scope slots 0
  %13 ret
