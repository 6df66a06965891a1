# Operand order and in-place complements of the comparisons: `<` and `>=`
# swap the operands of `cmpgt`; `<=` and `>=` complement; unsigned
# elements stay `cmpgt` natively (the generators give the unsigned rule);
# 64-bit elements expand on x86-64-v1; a float `>` is `flt` with swapped
# operands.
args: ir t.zr
status: 0
=== file t.zr
nul f(u8x16 a, u8x16 b, i64x2 c, i64x2 d, f32x4 x, f32x4 y) {
    m8x16 lt = a < b;
    m8x16 ge = a >= b;
    m64x2 gt = c > d;
    m32x4 fg = x > y;
}
=== stdout
fn t.f
  %1 param w0
  %2 param w1
  %3 param w2
  %4 param w3
  %5 var var6 words 4
  %6 ldv var1 u8x16
  %7 ldv var0 u8x16
  %8 vop cmpgt u8x16 %6 %7 var6
  %9 addrv var6
  %10 var var7 words 2
  %11 vop load m8x16 %9 var7
  %12 var var8 words 4
  %13 ldv var1 u8x16
  %14 ldv var0 u8x16
  %15 vop cmpgt u8x16 %13 %14 var8
  %16 addrv var8
  %17 vop not m8x16 %16 var8
  %18 addrv var8
  %19 var var9 words 2
  %20 vop load m8x16 %18 var9
  %21 var var10 words 4
  %22 addrv var10
  %23 ldv var2 i64x2
  %24 load %23 i64
  %25 ldv var3 i64x2
  %26 load %25 i64
  %27 cmp gt %24 %26
  %28 un neg %27
  %29 store %22 %28 u64
  %30 addrv var10
  %31 addi %30 8
  %32 ldv var2 i64x2
  %33 addi %32 8
  %34 load %33 i64
  %35 ldv var3 i64x2
  %36 addi %35 8
  %37 load %36 i64
  %38 cmp gt %34 %37
  %39 un neg %38
  %40 store %31 %39 u64
  %41 addrv var10
  %42 var var11 words 2
  %43 vop load m64x2 %41 var11
  %44 var var12 words 4
  %45 ldv var5 f32x4
  %46 ldv var4 f32x4
  %47 vop flt f32x4 %45 %46 var12
  %48 addrv var12
  %49 var var13 words 2
  %50 vop load m32x4 %48 var13
  %51 scope slots 0
  %52 ret
