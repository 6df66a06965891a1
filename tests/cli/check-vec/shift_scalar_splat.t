# A shift is never a `vop`: per element `bin <<` of the element kind with
# the count read from its temporary. A scalar operand of `*` is splatted
# into a temporary first; a float `-` and integer `~` use their own forms.
args: ir t.zr
status: 0
=== file t.zr
nul f(i32x4 v, i32 s, f32x4 x) {
    i32x4 a = v << s;
    f32x4 b = x * 2.0;
    f32x4 n = -x;
    i32x4 k = ~v;
}
=== stdout
fn t.f
  %1 param w0
  %2 param w1
  %3 param w2
  %4 var var3 words 4
  %5 ldv var1 i32
  %6 var var4 words 1
  %7 stv var4 %5 i32
  %8 addrv var3
  %9 ldv var0 i32x4
  %10 load %9 i32
  %11 ldv var4 i32
  %12 bin << i32 %10 %11
  %13 store %8 %12 i32
  %14 addrv var3
  %15 addi %14 4
  %16 ldv var0 i32x4
  %17 addi %16 4
  %18 load %17 i32
  %19 ldv var4 i32
  %20 bin << i32 %18 %19
  %21 store %15 %20 i32
  %22 addrv var3
  %23 addi %22 8
  %24 ldv var0 i32x4
  %25 addi %24 8
  %26 load %25 i32
  %27 ldv var4 i32
  %28 bin << i32 %26 %27
  %29 store %23 %28 i32
  %30 addrv var3
  %31 addi %30 12
  %32 ldv var0 i32x4
  %33 addi %32 12
  %34 load %33 i32
  %35 ldv var4 i32
  %36 bin << i32 %34 %35
  %37 store %31 %36 i32
  %38 addrv var3
  %39 var var5 words 2
  %40 vop load i32x4 %38 var5
  %41 var var6 words 4
  %42 const 1073741824
  %43 var var7 words 1
  %44 stv var7 %42 f32
  %45 var var8 words 4
  %46 ldv var7 f32
  %47 vop splat f32x4 %46 var8
  %48 ldv var2 f32x4
  %49 addrv var8
  %50 vop mul f32x4 %48 %49 var6
  %51 addrv var6
  %52 var var9 words 2
  %53 vop load f32x4 %51 var9
  %54 var var10 words 4
  %55 ldv var2 f32x4
  %56 vop neg f32x4 %55 var10
  %57 addrv var10
  %58 var var11 words 2
  %59 vop load f32x4 %57 var11
  %60 var var12 words 4
  %61 ldv var0 i32x4
  %62 vop not i32x4 %61 var12
  %63 addrv var12
  %64 var var13 words 2
  %65 vop load i32x4 %63 var13
  %66 scope slots 0
  %67 ret
