# With one register (r9) the parameter words and the call's result, which
# is live across nothing but starts at the call, show where the scan put
# them: spill slots for the parameters, r9 for short values, and constants
# without a register are recomputed at each use.
args: ir --alloc --regs=1 t.zr
status: 0
=== file t.zr
i64 twice(i64 a) { ret a + a; }
i64 keep(i64 a, i64 b) { i64 c = twice(a); ret c * 3 + a * 5 + b; }
=== stdout
fn t.twice
  var0 ; s1
  %1 param w0
  %2 ldv var0 i64 ; s2
  %3 ldv var0 i64 ; r9
  %4 bin + i64 %2 %3 ; s1
  %5 ret %4
fn t.keep
  var0 ; s1
  var1 ; s2
  var2 ; r9
  %1 param w0
  %2 param w1
  %3 ldv var0 i64 ; r9
  %4 arg %3 words 1
  %5 call twice words 1 ; s3
  %6 var var2 words 1
  %7 stv var2 %5 i64
  %8 ldv var2 i64 ; s3
  %9 const 3 ; remat
  %10 bin * i64 %8 %9 ; s4
  %11 ldv var0 i64 ; s3
  %12 const 5 ; remat
  %13 bin * i64 %11 %12 ; r9
  %14 bin + i64 %10 %13 ; s3
  %15 ldv var1 i64 ; r9
  %16 bin + i64 %14 %15 ; s2
  %17 ret %16
  %18 scope slots 0
