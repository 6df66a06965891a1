# Two parameters live across a call take s1 and s2 (x9, x18); values with
# no call inside take t2 and t3 to t6 (x7, x28 to x31) first.
args: ir -O1 --no-inline --alloc --target linux-riscv64 t.zr
status: 0
=== file t.zr
i64 g(i64 x) { ret x * 3; }
i64 f(i64 a, i64 b) { i64 s = g(a); ret s + a * b; }
=== stdout
fn t.g
  var0 ; x7
  %1 param w0
  %2 ldv var0 i64 ; x28
  %3 const 3 ; x7
  %4 bin * i64 %2 %3 ; x29
  %5 ret %4
fn t.f
  var0 ; x9
  var1 ; x18
  var2 ; x7
  %1 param w0
  %2 param w1
  %3 ldv var0 i64 ; x7
  %4 arg %3 words 1
  %5 call g words 1 ; x28
  %6 var var2 words 1
  %7 stv var2 %5 i64
  %8 ldv var2 i64 ; x28
  %9 ldv var0 i64 ; x7
  %10 ldv var1 i64 ; x29
  %11 bin * i64 %9 %10 ; x30
  %12 bin + i64 %8 %11 ; x7
  %13 ret %12
  %14 scope slots 0
