# Parameter words are numbered across parameters: the slice takes words 1
# and 2, so the f64 is word 3 (a float register) and only words 0 to 3 get
# a param op; p + n scales n by the pointee size (elem ... size 4).
args: ir t.zr
status: 0
=== file t.zr
*i32 main(*i32 p, []u8 s, f64 x, usz n) { ret p + n; }
=== stdout
fn t.main
  %1 param w0
  %2 param w1
  %3 param w2
  %4 param w3 xmm
  %5 ldv var0 *i32
  %6 ldv var3 usz
  %7 elem %5 %6 size 4
  %8 ret %7
