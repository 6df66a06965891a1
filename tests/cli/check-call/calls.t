# The IR of calls: arguments in order, then the call; a slice result is
# followed by hi, an f64 result by fop result; inside its own recursion an
# @max function passes depth + 1, from outside 0; a function value is a
# faddr and its call a calli; a `wr []u8` argument made from an array gets
# its length from leni.
args: ir t.zr
status: 0
=== file t.zr
u32 two(u32 a, u32 b) { ret a + b; }
u32 call_two(u32 x) { ret two(x, 7); }
[]u8 pass([]u8 s) { ret s; }
[]u8 call_pass([]u8 s) { ret pass(s); }
f64 half(f64 x) { ret x / 2.0; }
f64 call_half() { ret half(3.0); }
@max(8) u32 down(u32 d) { ret down(d); }
u32 outside() { ret down(1); }
u32 via(u32 fn(u32, u32) f) { ret f(1, 2); }
u32 take_address() { ret via(two); }
nul fill(wr []u8 s) { s[0] = 1; }
nul fill_array() { [4]u8 a; fill(wr a); }
=== stdout
fn t.two
  %1 param w0
  %2 param w1
  %3 ldv var0 u32
  %4 ldv var1 u32
  %5 bin + u32 %3 %4
  %6 ret %5
fn t.call_two
  %1 param w0
  %2 ldv var0 u32
  %3 arg %2 words 1
  %4 const 7
  %5 arg %4 words 1
  %6 call two words 2
  %7 ret %6
fn t.pass
  %1 param w0
  %2 param w1
  %3 ldv var0 []u8
  %4 hi
  %5 ret %3 %4
fn t.call_pass
  %1 param w0
  %2 param w1
  %3 ldv var0 []u8
  %4 hi
  %5 arg %3 %4 words 2
  %6 call pass words 2
  %7 hi
  %8 ret %6 %7
fn t.half
  %1 param w0 xmm
  %2 ldv var0 f64
  %3 const 4611686018427387904
  %4 fop arith f64 / %2 %3
  %5 ret %4 f64
fn t.call_half
  %1 const 4613937818241073152
  %2 arg %1 words 1 xmm
  %3 call half words 1
  %4 fop result f64
  %5 ret %4 f64
fn t.down
  %1 param w0
  %2 param w1
  %3 ldv var1 u32
  %4 const 8
  %5 cmp ult %3 %4
  %6 brf %5 L0
  %7 jmp L1
  %8 label L0
  %9 ud2 bound
  %10 label L1
  %11 ldv var0 u32
  %12 arg %11 words 1
  %13 ldv var1 u32
  %14 const 1
  %15 bin + u32 %13 %14
  %16 arg %15 words 1
  %17 call down words 2
  %18 ret %17
fn t.outside
  %1 const 1
  %2 arg %1 words 1
  %3 const 0
  %4 arg %3 words 1
  %5 call down words 2
  %6 ret %5
fn t.via
  %1 param w0
  %2 ldv var0 u32 fn(u32, u32)
  %3 const 1
  %4 arg %3 words 1
  %5 const 2
  %6 arg %5 words 1
  %7 calli %2 words 2
  %8 ret %7
fn t.take_address
  %1 faddr two
  %2 arg %1 words 1
  %3 call via words 1
  %4 ret %3
fn t.fill
  %1 param w0
  %2 param w1
  %3 ldv var0 []u8
  %4 hi
  %5 const 0
  %6 elem %3 %5 size 1
  %7 const 1
  %8 store %6 %7 u8
  %9 ret
fn t.fill_array
  %1 var var0 words 1
  %2 zerov var0 words 1
  %3 addrv var0
  %4 leni 4
  %5 arg %3 %4 words 2
  %6 call fill words 2
  %7 scope slots 0
  %8 ret
