# On x86-64-v3 the counts are one native `bitc` over the whole word (clz
# of a u32 then subtracts the 32 high zeros, ctz of a u8 sets a stop bit
# at 8 first), f16 <-> f32 is one `fop cvt`, and `math.sqrt` one `fop sqrt`
# (a literal argument takes its float type from the context).
args: ir --target linux-v3 t.zr
status: 0
=== file t.zr
u32 lead(u32 x) { ret bit.clz(x); }
u32 trail(u8 x) { ret bit.ctz(x); }
u32 count(i64 x) { ret bit.popcount(x); }
f32 widen(f16 h) { ret h; }
f16 narrow(f32 x) { ret f16(x); }
f64 root(f64 x) { ret math.sqrt(x); }
f32 two() { ret math.sqrt(2.0); }
=== stdout
fn t.lead
  %1 param w0
  %2 ldv var0 u32
  %3 const 4294967295
  %4 bin & u64 %2 %3
  %5 bitc lzcnt 64 %4
  %6 const 32
  %7 bin - u64 %5 %6
  %8 ret %7
fn t.trail
  %1 param w0
  %2 ldv var0 u8
  %3 const 255
  %4 bin & u64 %2 %3
  %5 const 256
  %6 bin | u64 %4 %5
  %7 bitc tzcnt 64 %6
  %8 ret %7
fn t.count
  %1 param w0
  %2 ldv var0 i64
  %3 bitc popcnt 64 %2
  %4 ret %3
fn t.widen
  %1 param w0
  %2 ldv var0 f16
  %3 fop cvt f16 f32 %2
  %4 ret %3 f32
fn t.narrow
  %1 param w0 xmm
  %2 ldv var0 f32
  %3 fop cvt f32 f16 %2
  %4 ret %3
fn t.root
  %1 param w0 xmm
  %2 ldv var0 f64
  %3 fop sqrt f64 %2
  %4 ret %3 f64
fn t.two
  %1 const 1073741824
  %2 fop sqrt f32 %1
  %3 ret %2 f32
