# Pointer arithmetic scales by the element size (elem, minus flag for `-`),
# a pointer difference counts elements (pdiff), and a `u32` offset widens
# to `usz` with no op.
args: ir t.zr
status: 0
=== file t.zr
rec P { u32 a; u64 b; }
*P step(*P p, u32 n) { ret p + n - 1; }
usz between(*u16 a, *u16 b) { ret b - a; }
bool same(*u8 a, *u8 b) { ret a == b || a == nil; }
=== stdout
fn t.step
  %1 param w0
  %2 param w1
  %3 ldv var0 *t.P
  %4 ldv var1 u32
  %5 elem %3 %4 size 16
  %6 const 1
  %7 elem %5 %6 size 16 minus
  %8 ret %7
fn t.between
  %1 param w0
  %2 param w1
  %3 ldv var1 *u16
  %4 ldv var0 *u16
  %5 pdiff %3 %4 size 2
  %6 ret %5
fn t.same
  %1 param w0
  %2 param w1
  %3 ldv var0 *u8
  %4 ldv var1 *u8
  %5 cmp eq %3 %4
  %6 scbr %5 or L0
  %7 ldv var0 *u8
  %8 const 0
  %9 cmp eq %7 %8
  %10 label L0
  %11 join %9 %5
  %12 ret %11
