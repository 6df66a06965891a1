# With --no-inline neither the inliner nor the simplifier runs: the call and
# the variable stay as the checker built them.
args: ir -O1 --no-inline t.zr
status: 0
=== file t.zr
i32 add1(i32 v) { ret v + 1; }
i32 main() { i32 a = add1(41); ret a; }
=== stdout
fn t.add1
  %1 param w0
  %2 ldv var0 i32
  %3 const 1
  %4 bin + i32 %2 %3
  %5 ret %4
fn t.main
  %1 const 41
  %2 arg %1 words 1
  %3 call add1 words 1
  %4 var var0 words 1
  %5 stv var0 %3 i32
  %6 ldv var0 i32
  %7 ret %6
  %8 scope slots 0
