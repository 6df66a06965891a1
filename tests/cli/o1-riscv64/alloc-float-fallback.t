# f64 arithmetic keeps the function on the baseline generator.
args: ir -O1 --no-inline --alloc --target linux-riscv64 t.zr
status: 0
=== file t.zr
f64 half(f64 a) { ret a * 0.5; }
=== stdout
fn t.half
  fallback o0
  %1 param w0 xmm
  %2 ldv var0 f64
  %3 const 4602678819172646912
  %4 fop arith f64 * %2 %3
  %5 ret %4 f64
