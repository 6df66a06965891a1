# Float code goes to the baseline generator on AArch64: "fallback o0" and
# no notes; the integer function keeps its assignment.
args: ir -O1 --alloc --target linux-arm64 t.zr
status: 0
=== file t.zr
f64 half(f64 x) { ret x * 0.5; }
i64 plain(i64 a) { ret a + 1; }
=== stdout
fn t.half
  fallback o0
  %1 param w0 xmm
  %2 ldv var0 f64
  %3 const 4602678819172646912
  %4 fop arith f64 * %2 %3
  %5 ret %4 f64
fn t.plain
  var0 ; x9
  %1 param w0
  %2 ldv var0 i64 ; x10
  %3 const 1 ; x9
  %4 bin + i64 %2 %3 ; x11
  %5 ret %4
