# A ret inside an if: a result variable, one stv and jmp to the exit label
# per ret (none after the last), then the exit label and a read of the result.
# The argument is no constant, so nothing folds away.
args: ir -O1 t.zr
status: 0
=== file t.zr
i32 pick(i32 a, i32 b) { if a > b { ret a; } ret b; }
i32 main(i32 n) { ret pick(n, 7); }
=== stdout
fn t.pick
  %1 param w0
  %2 param w1
  %3 ldv var0 i32
  %4 ldv var1 i32
  %5 cmp gt %3 %4
  %6 brf %5 L0
  %7 ldv var0 i32
  %8 ret %7
  %9 label L0
  %10 ldv var1 i32
  %11 ret %10
fn t.main
  %1 param w0
  %2 ldv var0 i32
  %3 const 7
  %4 cmp gt %2 %3
  %5 brf %4 L0
  %6 stv var3 %2 i32
  %7 jmp L1
  %8 label L0
  %9 stv var3 %3 i32
  %10 label L1
  %11 ldv var3 i32
  %12 ret %11
