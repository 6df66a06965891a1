# After inlining, a call of a recursive function with a constant argument
# is evaluated at compile time: main is one constant. `--no-inline` keeps
# both calls (see no_inline.t for the flag alone).
args: ir -O1 c.zr
status: 0
=== file c.zr
u64 fib(u64 n) { if n < 2 { ret n; } ret fib(n - 1) + fib(n - 2); }
u64 twice(u64 x) { ret x * 2; }
i32 main() { ret i32(fib(10) + twice(3)); }
=== stdout
fn c.fib
  %1 param w0
  %2 ldv var0 u64
  %3 const 2
  %4 cmp ult %2 %3
  %5 brf %4 L0
  %6 ldv var0 u64
  %7 ret %6
  %8 label L0
  %9 ldv var0 u64
  %10 const 1
  %11 bin - u64 %9 %10
  %12 arg %11 words 1
  %13 call fib words 1
  %14 const 2
  %15 bin - u64 %9 %14
  %16 arg %15 words 1
  %17 call fib words 1
  %18 bin + u64 %13 %17
  %19 ret %18
fn c.twice
  %1 param w0
  %2 ldv var0 u64
  %3 const 2
  %4 bin * u64 %2 %3
  %5 ret %4
fn c.main
  %1 const 61
  %2 ret %1
