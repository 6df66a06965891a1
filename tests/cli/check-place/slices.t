# Slicing: the base's value (a slice's pointer, an array's address), `rsv`,
# the start bound stashed across the end bound's evaluation, then `subsl`
# with the element size (`incl` for `..=`) and its `hi`. Neither bound is
# compared with the other or with the length. A slice of a slice indexes
# the new pointer; a `u32` bound widens to `usz` with no op.
args: ir t.zr
status: 0
=== file t.zr
[]u32 mid([]u32 s) { ret s[1..3]; }
[]u32 upto([]u32 s) { ret s[1..=3]; }
[]u16 part(wr [8]u16 a, u32 lo, usz hi) { ret a[lo..hi]; }
u8 inner([]u8 s, usz i) { ret s[2..9][i]; }
=== stdout
fn t.mid
  %1 param w0
  %2 param w1
  %3 ldv var0 []u32
  %4 hi
  %5 rsv
  %6 const 1
  %7 stash %6
  %8 const 3
  %9 subsl %3 %6 %8 size 4
  %10 hi
  %11 ret %9 %10
fn t.upto
  %1 param w0
  %2 param w1
  %3 ldv var0 []u32
  %4 hi
  %5 rsv
  %6 const 1
  %7 stash %6
  %8 const 3
  %9 subsl %3 %6 %8 size 4 incl
  %10 hi
  %11 ret %9 %10
fn t.part
  %1 param w0
  %2 param w1
  %3 param w2
  %4 ldv var0 [8]u16
  %5 rsv
  %6 ldv var1 u32
  %7 stash %6
  %8 ldv var2 usz
  %9 subsl %4 %6 %8 size 2
  %10 hi
  %11 ret %9 %10
fn t.inner
  %1 param w0
  %2 param w1
  %3 param w2
  %4 ldv var0 []u8
  %5 hi
  %6 rsv
  %7 const 2
  %8 stash %7
  %9 const 9
  %10 subsl %4 %7 %9 size 1
  %11 hi
  %12 ldv var1 usz
  %13 elem %10 %12 size 1
  %14 load %13 u8
  %15 ret %14
