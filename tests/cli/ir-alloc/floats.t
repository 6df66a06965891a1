# Float values take XMM registers: xmm4 and xmm5 first, the callee-saved
# xmm6 and up for values live across a call, never xmm2 or xmm3 in a
# function with calls.
args: ir --alloc t.zr
status: 0
=== file t.zr
f64 half(f64 x) { ret x * 0.5; }
f64 mix(f64 a, f64 b) { f64 c = a * b; f64 d = half(c); ret d + c - a; }
=== stdout
fn t.half
  var0 ; xmm4
  %1 param w0 xmm
  %2 ldv var0 f64 ; xmm5
  %3 const 4602678819172646912 ; r9
  %4 fop arith f64 * %2 %3 ; xmm5
  %5 ret %4 f64
fn t.mix
  var0 ; xmm6
  var1 ; xmm4
  var2 ; xmm7
  var3 ; xmm5
  %1 param w0 xmm
  %2 param w1 xmm
  %3 ldv var0 f64 ; xmm5
  %4 ldv var1 f64 ; xmm7
  %5 fop arith f64 * %3 %4 ; xmm5
  %6 var var2 words 1
  %7 stv var2 %5 f64
  %8 ldv var2 f64 ; xmm4
  %9 arg %8 words 1 xmm
  %10 call half words 1
  %11 fop result f64 ; xmm4
  %12 var var3 words 1
  %13 stv var3 %11 f64
  %14 ldv var3 f64 ; xmm4
  %15 ldv var2 f64 ; xmm5
  %16 fop arith f64 + %14 %15 ; xmm4
  %17 ldv var0 f64 ; xmm5
  %18 fop arith f64 - %16 %17 ; xmm4
  %19 ret %18 f64
  %20 scope slots 0
