# With --simd=scalar the same comparison expands per element: `cmp eq`,
# the 0/1 result negated into a mask and normalised, then the complement.
args: ir --simd=scalar t.zr
status: 0
=== file t.zr
nul f(i32x4 a, i32x4 b) {
    m32x4 m = a != b;
}
=== stdout
fn t.f
  %1 param w0
  %2 param w1
  %3 var var2 words 4
  %4 addrv var2
  %5 ldv var0 i32x4
  %6 load %5 i32
  %7 ldv var1 i32x4
  %8 load %7 i32
  %9 cmp eq %6 %8
  %10 un neg %9
  %11 norm %10 u32
  %12 store %4 %11 u32
  %13 addrv var2
  %14 addi %13 4
  %15 ldv var0 i32x4
  %16 addi %15 4
  %17 load %16 i32
  %18 ldv var1 i32x4
  %19 addi %18 4
  %20 load %19 i32
  %21 cmp eq %17 %20
  %22 un neg %21
  %23 norm %22 u32
  %24 store %14 %23 u32
  %25 addrv var2
  %26 addi %25 8
  %27 ldv var0 i32x4
  %28 addi %27 8
  %29 load %28 i32
  %30 ldv var1 i32x4
  %31 addi %30 8
  %32 load %31 i32
  %33 cmp eq %29 %32
  %34 un neg %33
  %35 norm %34 u32
  %36 store %26 %35 u32
  %37 addrv var2
  %38 addi %37 12
  %39 ldv var0 i32x4
  %40 addi %39 12
  %41 load %40 i32
  %42 ldv var1 i32x4
  %43 addi %42 12
  %44 load %43 i32
  %45 cmp eq %41 %44
  %46 un neg %45
  %47 norm %46 u32
  %48 store %38 %47 u32
  %49 addrv var2
  %50 addrv var2
  %51 load %50 u32
  %52 un not %51
  %53 norm %52 u32
  %54 store %49 %53 u32
  %55 addrv var2
  %56 addi %55 4
  %57 addrv var2
  %58 addi %57 4
  %59 load %58 u32
  %60 un not %59
  %61 norm %60 u32
  %62 store %56 %61 u32
  %63 addrv var2
  %64 addi %63 8
  %65 addrv var2
  %66 addi %65 8
  %67 load %66 u32
  %68 un not %67
  %69 norm %68 u32
  %70 store %64 %69 u32
  %71 addrv var2
  %72 addi %71 12
  %73 addrv var2
  %74 addi %73 12
  %75 load %74 u32
  %76 un not %75
  %77 norm %76 u32
  %78 store %72 %77 u32
  %79 addrv var2
  %80 var var3 words 2
  %81 copyv %79 var3 size 16
  %82 scope slots 0
  %83 ret
