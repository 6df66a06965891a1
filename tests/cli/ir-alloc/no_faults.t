# The dump applies no fault: with --break-alloc=36 (remove every norm) the
# needed norm of the narrowing is still there.
args: ir --alloc --break-alloc=36 t.zr
status: 0
=== file t.zr
i32 narrow(i64 a) { ret i32(a + 1); }
=== stdout
fn t.narrow
  var0 ; rbx
  %1 param w0
  %2 ldv var0 i64 ; r9
  %3 const 1 ; rbx
  %4 bin + i64 %2 %3 ; rsi
  %5 norm %4 i32 ; r9
  %6 ret %5
