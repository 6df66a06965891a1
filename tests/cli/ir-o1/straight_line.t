# A callee whose single ret ends it is spliced straight-line: its argument
# binds to the parameter read, and the constant sum folds to 42.
args: ir -O1 t.zr
status: 0
=== file t.zr
i32 add1(i32 v) { ret v + 1; }
i32 main() { ret add1(41); }
=== stdout
fn t.add1
  %1 param w0
  %2 ldv var0 i32
  %3 const 1
  %4 bin + i32 %2 %3
  %5 ret %4
fn t.main
  %1 const 42
  %2 ret %1
