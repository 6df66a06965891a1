# With --simd=scalar the same target gets no `bitc`: clz smears the
# highest set bit down and counts the ones with the SWAR population count.
args: ir --target linux-v3 --simd=scalar t.zr
status: 0
=== file t.zr
u32 lead(u16 x) { ret bit.clz(x); }
=== stdout
fn t.lead
  %1 param w0
  %2 ldv var0 u16
  %3 const 65535
  %4 bin & u64 %2 %3
  %5 const 65535
  %6 bin & u64 %4 %5
  %7 const 1
  %8 bin >> u64 %6 %7
  %9 bin | u64 %6 %8
  %10 const 2
  %11 bin >> u64 %9 %10
  %12 bin | u64 %9 %11
  %13 const 4
  %14 bin >> u64 %12 %13
  %15 bin | u64 %12 %14
  %16 const 8
  %17 bin >> u64 %15 %16
  %18 bin | u64 %15 %17
  %19 const 16
  %20 bin >> u64 %18 %19
  %21 bin | u64 %18 %20
  %22 const 32
  %23 bin >> u64 %21 %22
  %24 bin | u64 %21 %23
  %25 const 1
  %26 bin >> u64 %24 %25
  %27 const 6148914691236517205
  %28 bin & u64 %26 %27
  %29 bin - u64 %24 %28
  %30 var var1 words 1
  %31 stv var1 %29 u64
  %32 ldv var1 u64
  %33 const 3689348814741910323
  %34 bin & u64 %32 %33
  %35 ldv var1 u64
  %36 const 2
  %37 bin >> u64 %35 %36
  %38 const 3689348814741910323
  %39 bin & u64 %37 %38
  %40 bin + u64 %34 %39
  %41 const 4
  %42 bin >> u64 %40 %41
  %43 bin + u64 %40 %42
  %44 const 1085102592571150095
  %45 bin & u64 %43 %44
  %46 const 72340172838076673
  %47 bin * u64 %45 %46
  %48 const 56
  %49 bin >> u64 %47 %48
  %50 const 16
  %51 bin - u64 %49 %50
  %52 un neg %51
  %53 ret %52
  %54 scope slots 0
