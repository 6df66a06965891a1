# Cost 13 to 40 qualifies only inside a loop: the same callee is inlined in
# the loop body and called outside it.
args: ir -O1 t.zr
status: 0
=== file t.zr
i32 mix(i32 a, i32 b) { i32 c = a * 3 + b; i32 d = c ^ (a - b); i32 e = d * 5 + c; ret e + a * b; }
i32 main(i32 n) {
  i32 s = mix(n, 1);
  i32 i = 0;
  for i < n { s = mix(s, i); i += 1; }
  ret s;
}
=== stdout
fn t.mix
  %1 param w0
  %2 param w1
  %3 ldv var0 i32
  %4 const 3
  %5 bin * i32 %3 %4
  %6 ldv var1 i32
  %7 bin + i32 %5 %6
  %8 var var2 words 1
  %9 stv var2 %7 i32
  %10 ldv var2 i32
  %11 bin - i32 %3 %6
  %12 bin ^ i32 %10 %11
  %13 var var3 words 1
  %14 stv var3 %12 i32
  %15 ldv var3 i32
  %16 const 5
  %17 bin * i32 %15 %16
  %18 bin + i32 %17 %10
  %19 var var4 words 1
  %20 stv var4 %18 i32
  %21 ldv var4 i32
  %22 bin * i32 %3 %6
  %23 bin + i32 %21 %22
  %24 ret %23
  %25 scope slots 0
fn t.main
  %1 param w0
  %2 ldv var0 i32
  %3 arg %2 words 1
  %4 const 1
  %5 arg %4 words 1
  %6 call mix words 2
  %7 var var1 words 1
  %8 stv var1 %6 i32
  %9 const 0
  %10 var var2 words 1
  %11 stv var2 %9 i32
  %12 label L0
  %13 ldv var2 i32
  %14 ldv var0 i32
  %15 cmp lt %13 %14
  %16 brf %15 L1
  %17 ldv var1 i32
  %18 ldv var2 i32
  %19 const 3
  %20 bin * i32 %17 %19
  %21 bin + i32 %20 %18
  %22 bin - i32 %17 %18
  %23 bin ^ i32 %21 %22
  %24 const 5
  %25 bin * i32 %23 %24
  %26 bin + i32 %25 %21
  %27 bin * i32 %17 %18
  %28 bin + i32 %26 %27
  %29 stv var1 %28 i32
  %30 const 1
  %31 ldv var2 i32 rcx
  %32 bin + i32 %31 %30
  %33 stv var2 %32 i32
  %34 label L3
  %35 jmp L0
  %36 label L2
  %37 label L1
  %38 ldv var1 i32
  %39 ret %38
  %40 scope slots 0
