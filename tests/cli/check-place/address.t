# Element reads and addresses: `elem` is address arithmetic only, so a
# constant index past the end of an array is accepted; a literal index is a
# `usz` constant and a `u32` index widens with no op. `&*p` of a read-only
# pointer parameter is the pointer itself; `&r.f` may name an `@atomic`
# field; `&a[i].b` adds the field offset to the element's address.
args: ir t.zr
status: 0
=== file t.zr
rec R { u32 a; @atomic u32 f; }
u32 past(wr [4]u32 a) { ret a[5]; }
u32 widened([]u32 s, u32 i) { ret s[i]; }
*u32 same(*u32 p) { ret &*p; }
*u32 atomic(wr R r) { ret &r.f; }
*u32 field(wr [4]R a, usz i) { ret &a[i].f; }
=== stdout
fn t.past
  %1 param w0
  %2 ldv var0 [4]u32
  %3 const 5
  %4 elem %2 %3 size 4
  %5 load %4 u32
  %6 ret %5
fn t.widened
  %1 param w0
  %2 param w1
  %3 param w2
  %4 ldv var0 []u32
  %5 hi
  %6 ldv var1 u32
  %7 elem %4 %6 size 4
  %8 load %7 u32
  %9 ret %8
fn t.same
  %1 param w0
  %2 ldv var0 *u32
  %3 ret %2
fn t.atomic
  %1 param w0
  %2 addrv var0
  %3 addi %2 4
  %4 ret %3
fn t.field
  %1 param w0
  %2 param w1
  %3 ldv var0 [4]t.R
  %4 ldv var1 usz
  %5 elem %3 %4 size 8
  %6 addi %5 4
  %7 ret %6
