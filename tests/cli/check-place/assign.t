# Assignment through a place: the address is computed first and kept, the
# right side is checked, then stored (`store` of the element's class). A
# compound operator reloads the old value from the kept address after the
# right side (keep-previous) and combines it; a pointer element steps by its
# pointee's size. Records are copied whole, to a field, through a pointer or
# into a whole record variable.
args: ir t.zr
status: 0
=== file t.zr
rec R { u32 a; u64 f; }
rec W { u8 tag; R inner; }
nul elem(wr [4]u32 a, usz i, u32 v) { a[i] = v; }
nul add(wr []u32 s, usz i, u32 v) { s[i] += v; }
nul field(wr R r, u64 v) { r.f = v; }
nul deref(*u16 p, u16 v) { *p = v; }
nul step(wr [2]*u64 a, usz n) { a[1] += n; }
nul copy(wr W w, *R p, R r) { w.inner = r; *p = r; }
nul whole(R r) { R t; t = r; }
=== stdout
fn t.elem
  %1 param w0
  %2 param w1
  %3 param w2
  %4 ldv var0 [4]u32
  %5 ldv var1 usz
  %6 elem %4 %5 size 4
  %7 ldv var2 u32
  %8 store %6 %7 u32
  %9 ret
fn t.add
  %1 param w0
  %2 param w1
  %3 param w2
  %4 param w3
  %5 ldv var0 []u32
  %6 hi
  %7 ldv var1 usz
  %8 elem %5 %7 size 4
  %9 ldv var2 u32
  %10 load %8 u32 rcx
  %11 bin + u32 %10 %9
  %12 store %8 %11 u32
  %13 ret
fn t.field
  %1 param w0
  %2 param w1
  %3 addrv var0
  %4 addi %3 8
  %5 ldv var1 u64
  %6 store %4 %5 u64
  %7 ret
fn t.deref
  %1 param w0
  %2 param w1
  %3 ldv var0 *u16
  %4 ldv var1 u16
  %5 store %3 %4 u16
  %6 ret
fn t.step
  %1 param w0
  %2 param w1
  %3 ldv var0 [2]*u64
  %4 const 1
  %5 elem %3 %4 size 8
  %6 ldv var1 usz
  %7 load %5 *u64 rcx
  %8 pstep %7 %6 size 8
  %9 store %5 %8 *u64
  %10 ret
fn t.copy
  %1 param w0
  %2 param w1
  %3 param w2
  %4 addrv var0
  %5 addi %4 8
  %6 ldv var2 t.R
  %7 copy %6 %5 size 16
  %8 ldv var1 *t.R
  %9 ldv var2 t.R
  %10 copy %9 %8 size 16
  %11 ret
fn t.whole
  %1 param w0
  %2 var var1 words 2
  %3 zerov var1 words 2
  %4 addrv var1
  %5 ldv var0 t.R
  %6 copy %5 %4 size 16
  %7 scope slots 0
  %8 ret
