# With one register only t2 (x7) is used; the parameters live across the
# call go to spill slots.
args: ir -O1 --no-inline --alloc --regs=1 --target linux-riscv64 t.zr
status: 0
=== file t.zr
i64 g(i64 x) { ret x * 3; }
i64 f(i64 a, i64 b) { i64 s = g(a); ret s + a * b; }
=== stdout
fn t.g
  var0 ; s1
  %1 param w0
  %2 ldv var0 i64 ; s2
  %3 const 3 ; x7
  %4 bin * i64 %2 %3 ; s1
  %5 ret %4
fn t.f
  var0 ; s1
  var1 ; s2
  var2 ; x7
  %1 param w0
  %2 param w1
  %3 ldv var0 i64 ; x7
  %4 arg %3 words 1
  %5 call g words 1 ; s3
  %6 var var2 words 1
  %7 stv var2 %5 i64
  %8 ldv var2 i64 ; s3
  %9 ldv var0 i64 ; s4
  %10 ldv var1 i64 ; x7
  %11 bin * i64 %9 %10 ; s2
  %12 bin + i64 %8 %11 ; x7
  %13 ret %12
  %14 scope slots 0
