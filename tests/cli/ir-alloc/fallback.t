# A function with an atomic operation goes to the baseline generator: its
# header is followed by "fallback o0" and its ops carry no notes; the other
# functions keep their assignment.
args: ir --alloc t.zr
status: 0
=== file t.zr
i32 bump(i32 a) { i32 b = a; ret atomic.add(wr b, 3, .seq_cst); }
i32 plain(i32 a) { ret a + 1; }
=== stdout
fn t.bump
  fallback o0
  %1 param w0
  %2 ldv var0 i32
  %3 var var1 words 1
  %4 stv var1 %2 i32
  %5 addrv var1
  %6 const 3
  %7 atom atomic.add .seq_cst i32 %5 %6
  %8 norm %7 i32
  %9 ret %8
  %10 scope slots 0
fn t.plain
  var0 ; rbx
  %1 param w0
  %2 ldv var0 i32 ; r9
  %3 const 1 ; rbx
  %4 bin + i32 %2 %3 ; rsi
  %5 ret %4
