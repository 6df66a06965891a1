# Float callees are inlined on x86-64 under the same size rules as integer
# ones: lerp (8 ops) anywhere, clamp (16 ops) inside the loop only. The
# float arguments bind straight to the parameter reads, the fop that took
# the call's float result goes with the call, and clamp's three returns
# meet in a result variable.
args: ir -O1 --target linux t.zr
status: 0
=== file t.zr
f64 lerp(f64 a, f64 b, f64 t) { ret a + (b - a) * t; }
f64 clamp(f64 x, f64 lo, f64 hi) {
    if x < lo { ret lo; }
    if x > hi { ret hi; }
    ret x;
}
f64 main(f64 x, f64 t) {
    f64 s = lerp(x, 1.0, t);
    for i in u32(0)..3 { s = clamp(s * t, 0.0, x); }
    ret s;
}
=== stdout
fn t.lerp
  %1 param w0 xmm
  %2 param w1 xmm
  %3 param w2 xmm
  %4 ldv var0 f64
  %5 ldv var1 f64
  %6 fop arith f64 - %5 %4
  %7 ldv var2 f64
  %8 fop arith f64 * %6 %7
  %9 fop arith f64 + %4 %8
  %10 ret %9 f64
fn t.clamp
  %1 param w0 xmm
  %2 param w1 xmm
  %3 param w2 xmm
  %4 ldv var0 f64
  %5 ldv var1 f64
  %6 fop cmp f64 lt %4 %5
  %7 brf %6 L0
  %8 ldv var1 f64
  %9 ret %8 f64
  %10 label L0
  %11 ldv var0 f64
  %12 ldv var2 f64
  %13 fop cmp f64 gt %11 %12
  %14 brf %13 L1
  %15 ldv var2 f64
  %16 ret %15 f64
  %17 label L1
  %18 ldv var0 f64
  %19 ret %18 f64
fn t.main
  %1 param w0 xmm
  %2 param w1 xmm
  %3 ldv var0 f64
  %4 const 4607182418800017408
  %5 ldv var1 f64
  %6 fop arith f64 - %4 %3
  %7 fop arith f64 * %6 %5
  %8 fop arith f64 + %3 %7
  %9 var var2 words 1
  %10 stv var2 %8 f64
  %11 const 0
  %12 const 3
  %13 rinit %11 %12 var3 var4
  %14 label L0
  %15 rcmp var3 var4
  %16 jcc uge L1
  %17 ldv var2 f64
  %18 ldv var1 f64
  %19 fop arith f64 * %17 %18
  %20 const 0
  %21 ldv var0 f64
  %22 fop cmp f64 lt %19 %20
  %23 brf %22 L6
  %24 stv var11 %20 f64
  %25 jmp L8
  %26 label L6
  %27 fop cmp f64 gt %19 %21
  %28 brf %27 L7
  %29 stv var11 %21 f64
  %30 jmp L8
  %31 label L7
  %32 stv var11 %19 f64
  %33 label L8
  %34 ldv var11 f64
  %35 stv var2 %34 f64
  %36 label L3
  %37 rinc var3
  %38 jmp L0
  %39 label L2
  %40 label L1
  %41 scope slots 1
  %42 ldv var2 f64
  %43 ret %42 f64
  %44 scope slots 0
