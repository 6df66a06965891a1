# A wr parameter becomes a usz pointer variable of the caller, set by an
# stv of the argument; the simplifier then forwards the address and the
# accesses turn into direct reads and writes of the caller's variable.
args: ir -O1 t.zr
status: 0
=== file t.zr
nul bump(wr i32 x) { x = x + 2; }
i32 main(i32 n) { i32 t = n; bump(wr t); ret t; }
=== stdout
fn t.bump
  %1 param w0
  %2 ldv var0 i32
  %3 const 2
  %4 bin + i32 %2 %3
  %5 stv var0 %4 i32
  %6 ret
fn t.main
  %1 param w0
  %2 ldv var0 i32
  %3 var var1 words 1
  %4 stv var1 %2 i32
  %5 ldv var1 i32
  %6 const 2
  %7 bin + i32 %5 %6
  %8 stv var1 %7 i32
  %9 ldv var1 i32
  %10 ret %9
  %11 scope slots 0
