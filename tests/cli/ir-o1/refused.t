# Never inlined: a callee with a loop, a recursive callee, and on AArch64 (where
# a float op sends the caller to the baseline generator) a float callee. The
# calls stay.
args: ir -O1 --target linux-arm64 t.zr
status: 0
=== file t.zr
i32 count(i32 n) { i32 s = 0; for s < n { s += 1; } ret s; }
i32 fact(i32 n) { if n < 2 { ret 1; } ret n * fact(n - 1); }
f64 half(f64 x) { ret x / 2.0; }
i32 main(i32 n) { f64 h = half(1.0); ret count(n) + fact(n); }
=== stdout
fn t.count
  %1 param w0
  %2 const 0
  %3 var var1 words 1
  %4 stv var1 %2 i32
  %5 label L0
  %6 ldv var1 i32
  %7 ldv var0 i32
  %8 cmp lt %6 %7
  %9 brf %8 L1
  %10 const 1
  %11 ldv var1 i32 rcx
  %12 bin + i32 %11 %10
  %13 stv var1 %12 i32
  %14 label L3
  %15 jmp L0
  %16 label L2
  %17 label L1
  %18 ldv var1 i32
  %19 ret %18
  %20 scope slots 0
fn t.fact
  %1 param w0
  %2 ldv var0 i32
  %3 const 2
  %4 cmp lt %2 %3
  %5 brf %4 L0
  %6 const 1
  %7 ret %6
  %8 label L0
  %9 ldv var0 i32
  %10 const 1
  %11 bin - i32 %9 %10
  %12 arg %11 words 1
  %13 call fact words 1
  %14 bin * i32 %9 %13
  %15 ret %14
fn t.half
  %1 param w0 xmm
  %2 ldv var0 f64
  %3 const 4611686018427387904
  %4 fop arith f64 / %2 %3
  %5 ret %4 f64
fn t.main
  %1 param w0
  %2 const 4607182418800017408
  %3 arg %2 words 1 xmm
  %4 call half words 1
  %5 fop result f64
  %6 var var1 words 1
  %7 stv var1 %5 f64
  %8 ldv var0 i32
  %9 arg %8 words 1
  %10 call count words 1
  %11 arg %8 words 1
  %12 call fact words 1
  %13 bin + i32 %10 %12
  %14 ret %13
  %15 scope slots 0
