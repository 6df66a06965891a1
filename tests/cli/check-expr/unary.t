# `-` and `~` on integers: un, then norm for narrow classes; `!` is not1;
# float negation is fop neg; an `i32` widens to `f64` through fop fromint.
args: ir t.zr
status: 0
=== file t.zr
u8 neg(u8 x) { ret -x; }
i64 inv(i64 x) { ret ~x; }
bool flip(bool b) { ret !b; }
f64 half(i32 i, f64 y) { ret -(y + i) / 2.0; }
=== stdout
fn t.neg
  %1 param w0
  %2 ldv var0 u8
  %3 un neg %2
  %4 norm %3 u8
  %5 ret %4
fn t.inv
  %1 param w0
  %2 ldv var0 i64
  %3 un not %2
  %4 ret %3
fn t.flip
  %1 param w0
  %2 ldv var0 bool
  %3 not1 %2
  %4 ret %3
fn t.half
  %1 param w0
  %2 param w1 xmm
  %3 ldv var1 f64
  %4 ldv var0 i32
  %5 fop fromint f64 i32 %4
  %6 fop arith f64 + %3 %5
  %7 fop neg f64 %6
  %8 const 4611686018427387904
  %9 fop arith f64 / %7 %8
  %10 ret %9 f64
