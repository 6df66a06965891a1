# Atomic calls lower to one atom op: fence and pause have no operands and
# aux 0; add on an i32 place re-extends its result with norm, a load does
# not; an @atomic field is loaded through its address.
args: ir t.zr
status: 0
=== file t.zr
rec Counter { @atomic u32 n; }
i32 load(*i32 p) { ret atomic.load(*p, .acquire); }
i32 add(*i32 p) { ret atomic.add(wr *p, 1, .relaxed); }
u32 add_unsigned(*u32 p) { ret atomic.add(wr *p, 1, .relaxed); }
u64 cas(*u64 p) { ret atomic.cas(wr *p, 1, 2, .seq_cst, .relaxed); }
nul barrier() { atomic.fence(.seq_cst); atomic.pause(); }
u32 field(Counter c) { ret atomic.load(c.n, .seq_cst); }
=== stdout
fn t.load
  %1 param w0
  %2 ldv var0 *i32
  %3 atom atomic.load .acquire i32 %2
  %4 ret %3
fn t.add
  %1 param w0
  %2 ldv var0 *i32
  %3 const 1
  %4 atom atomic.add .relaxed i32 %2 %3
  %5 norm %4 i32
  %6 ret %5
fn t.add_unsigned
  %1 param w0
  %2 ldv var0 *u32
  %3 const 1
  %4 atom atomic.add .relaxed u32 %2 %3
  %5 ret %4
fn t.cas
  %1 param w0
  %2 ldv var0 *u64
  %3 const 1
  %4 const 2
  %5 atom atomic.cas .seq_cst .relaxed u64 %2 %3 %4
  %6 ret %5
fn t.barrier
  %1 atom atomic.fence .seq_cst nul
  %2 atom atomic.pause ? nul
  %3 ret
fn t.field
  %1 param w0
  %2 addrv var0
  %3 atom atomic.load .seq_cst u32 %2
  %4 ret %3
