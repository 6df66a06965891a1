# Explicit conversions: norm to a narrower integer (nothing for a word),
# fop toint/fromint/cvt between floats and integers, a literal converted to
# f32 is an f32 constant, E(x) keeps x's low 32 bits, `cast` passes the value
# unchanged, `slice(p, n)` is mksl + hi with the u32 length widened.
args: ir t.zr
status: 0
=== file t.zr
enum Color { red, green }
u8 narrow(u32 x) { ret u8(x); }
usz wide(i32 x) { ret usz(x); }
i32 truncate(f64 x) { ret i32(x); }
f32 from_int(u16 x) { ret f32(x); }
f64 widen(f32 x) { ret f64(x); }
f32 literal() { ret f32(3); }
Color color(u64 x) { ret Color(x); }
*u8 cast_pointer(*u16 p) { ret cast(p); }
usz cast_address(*u16 p) { ret cast(p); }
[]u8 make(*u8 p, u32 n) { ret slice(p, n); }
=== stdout
fn t.narrow
  %1 param w0
  %2 ldv var0 u32
  %3 norm %2 u8
  %4 ret %3
fn t.wide
  %1 param w0
  %2 ldv var0 i32
  %3 ret %2
fn t.truncate
  %1 param w0 xmm
  %2 ldv var0 f64
  %3 fop toint f64 i32 %2
  %4 norm %3 i32
  %5 ret %4
fn t.from_int
  %1 param w0
  %2 ldv var0 u16
  %3 fop fromint f32 u16 %2
  %4 ret %3 f32
fn t.widen
  %1 param w0 xmm
  %2 ldv var0 f32
  %3 fop cvt f32 f64 %2
  %4 ret %3 f64
fn t.literal
  %1 const 1077936128
  %2 ret %1 f32
fn t.color
  %1 param w0
  %2 ldv var0 u64
  %3 norm %2 u32
  %4 ret %3
fn t.cast_pointer
  %1 param w0
  %2 ldv var0 *u16
  %3 ret %2
fn t.cast_address
  %1 param w0
  %2 ldv var0 *u16
  %3 ret %2
fn t.make
  %1 param w0
  %2 param w1
  %3 ldv var0 *u8
  %4 ldv var1 u32
  %5 mksl %3 %4
  %6 hi
  %7 ret %5 %6
