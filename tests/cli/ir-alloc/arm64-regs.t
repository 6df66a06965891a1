# With --regs=1 only x9 is used: the values that do not win it, the one
# live across the call among them, go to spill slots.
args: ir --alloc --regs=1 --target linux-arm64 t.zr
status: 0
=== file t.zr
i64 twice(i64 x) { ret x + x; }
i64 keep(i64 a, i64 b) { i64 p = twice(a); ret p * a + b + 5; }
=== stdout
fn t.twice
  var0 ; s1
  %1 param w0
  %2 ldv var0 i64 ; s2
  %3 ldv var0 i64 ; x9
  %4 bin + i64 %2 %3 ; s1
  %5 ret %4
fn t.keep
  var0 ; s2
  var1 ; s1
  var2 ; x9
  %1 param w0
  %2 param w1
  %3 ldv var0 i64 ; x9
  %4 arg %3 words 1
  %5 call twice words 1 ; s3
  %6 var var2 words 1
  %7 stv var2 %5 i64
  %8 ldv var2 i64 ; s3
  %9 ldv var0 i64 ; x9
  %10 bin * i64 %8 %9 ; s2
  %11 ldv var1 i64 ; x9
  %12 bin + i64 %10 %11 ; s1
  %13 const 5 ; x9
  %14 bin + i64 %12 %13 ; s2
  %15 ret %14
  %16 scope slots 0
