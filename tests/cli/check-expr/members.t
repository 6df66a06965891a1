# Fields through pointers and records (addi of the offset, then a load of
# the field's class), a slice's `.len` (len2 of its second word) and
# `.ptr` (no op), an array's `.len` (a constant).
args: ir t.zr
status: 0
=== file t.zr
rec In { u8 tag; i16 v; }
rec Out { u32 n; In inner; }
i16 deep(*Out o) { ret o.inner.v; }
usz count([]u32 s, [4]u8 a) { ret s.len + a.len; }
*u32 first([]u32 s) { ret s.ptr; }
=== stdout
fn t.deep
  %1 param w0
  %2 addrv var0
  %3 load %2 *t.Out
  %4 addi %3 4
  %5 addi %4 2
  %6 load %5 i16
  %7 ret %6
fn t.count
  %1 param w0
  %2 param w1
  %3 param w2
  %4 ldv var0 []u32
  %5 hi
  %6 len2 %5
  %7 ldv var1 [4]u8
  %8 const 4
  %9 bin + usz %6 %8
  %10 ret %9
fn t.first
  %1 param w0
  %2 param w1
  %3 ldv var0 []u32
  %4 hi
  %5 ret %3
