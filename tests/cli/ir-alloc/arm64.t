# On AArch64 values live in x9 to x15 and x19 to x28: a value live across
# the call takes a callee-saved register, the others caller-saved ones; a
# compare that only feeds the next branch has no register.
args: ir -O1 --no-inline --alloc --target linux-arm64 t.zr
status: 0
=== file t.zr
i64 twice(i64 x) { ret x + x; }
i64 keep(i64 a, i64 b) { i64 p = twice(a); if p > b { ret p; } ret p * a + b; }
=== stdout
fn t.twice
  var0 ; x9
  %1 param w0
  %2 ldv var0 i64 ; x10
  %3 ldv var0 i64 ; x11
  %4 bin + i64 %2 %3 ; x9
  %5 ret %4
fn t.keep
  var0 ; x19
  var1 ; x20
  var2 ; x9
  %1 param w0
  %2 param w1
  %3 ldv var0 i64 ; x9
  %4 arg %3 words 1
  %5 call twice words 1 ; x10
  %6 var var2 words 1
  %7 stv var2 %5 i64
  %8 ldv var2 i64 ; x10
  %9 ldv var1 i64 ; x11
  %10 cmp gt %8 %9
  %11 brf %10 L0
  %12 ldv var2 i64 ; x10
  %13 ret %12
  %14 label L0
  %15 ldv var2 i64 ; x10
  %16 ldv var0 i64 ; x9
  %17 bin * i64 %15 %16 ; x11
  %18 ldv var1 i64 ; x9
  %19 bin + i64 %17 %18 ; x10
  %20 ret %19
  %21 scope slots 0
