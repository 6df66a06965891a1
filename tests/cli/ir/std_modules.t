# Functions of a loaded standard-library module are dumped under the
# module's name, after those of the root file.
args: ir main.zr
status: 0
=== file main.zr
use fmt;
i32 main() { ret 0; }
=== stdout
fn main.main
  %1 const 0
  %2 ret %1
fn fmt.digits
  %1 param w0
  %2 param w1
  %3 const 20
  %4 var var2 words 1
  %5 stv var2 %3 usz
  %6 ldv var0 u64
  %7 var var3 words 1
  %8 stv var3 %6 u64
  %9 label L0
  %10 const 1
  %11 ldv var2 usz rcx
  %12 bin - usz %11 %10
  %13 stv var2 %12 usz
  %14 ldv var1 [20]u8
  %15 ldv var2 usz
  %16 elem %14 %15 size 1
  %17 const 48
  %18 ldv var3 u64
  %19 const 10
  %20 bin % u64 %18 %19
  %21 norm %20 u8
  %22 bin + u8 %17 %21
  %23 store %16 %22 u8
  %24 ldv var3 u64
  %25 const 10
  %26 bin / u64 %24 %25
  %27 stv var3 %26 u64
  %28 ldv var3 u64
  %29 const 0
  %30 cmp eq %28 %29
  %31 brf %30 L5
  %32 ldv var2 usz
  %33 ret %32
  %34 label L5
  %35 label L3
  %36 jmp L0
  %37 label L2
  %38 scope slots 0
fn fmt.dec
  %1 param w0
  %2 param w1
  %3 ldv var0 u64
  %4 arg %3 words 1
  %5 addrv var1
  %6 arg %5 words 1
  %7 call digits words 2
  %8 var var2 words 1
  %9 stv var2 %7 usz
  %10 ldv var1 [20]u8
  %11 rsv
  %12 ldv var2 usz
  %13 stash %12
  %14 const 20
  %15 subsl %10 %12 %14 size 1
  %16 hi
  %17 ret %15 %16
  %18 scope slots 0
fn fmt.dec_signed
  %1 param w0
  %2 param w1
  %3 ldv var0 i64
  %4 var var2 words 1
  %5 stv var2 %3 u64
  %6 ldv var0 i64
  %7 const 0
  %8 cmp lt %6 %7
  %9 brf %8 L0
  %10 ldv var2 u64
  %11 un not %10
  %12 const 1
  %13 bin + u64 %11 %12
  %14 stv var2 %13 u64
  %15 label L0
  %16 ldv var2 u64
  %17 arg %16 words 1
  %18 addrv var1
  %19 arg %18 words 1
  %20 call digits words 2
  %21 var var3 words 1
  %22 stv var3 %20 usz
  %23 ldv var0 i64
  %24 const 0
  %25 cmp lt %23 %24
  %26 brf %25 L1
  %27 const 1
  %28 ldv var3 usz rcx
  %29 bin - usz %28 %27
  %30 stv var3 %29 usz
  %31 ldv var1 [20]u8
  %32 ldv var3 usz
  %33 elem %31 %32 size 1
  %34 const 45
  %35 store %33 %34 u8
  %36 label L1
  %37 ldv var1 [20]u8
  %38 rsv
  %39 ldv var3 usz
  %40 stash %39
  %41 const 20
  %42 subsl %37 %39 %41 size 1
  %43 hi
  %44 ret %42 %43
  %45 scope slots 0
fn fmt.hex
  %1 param w0
  %2 param w1
  %3 const 16
  %4 var var2 words 1
  %5 stv var2 %3 usz
  %6 ldv var0 u64
  %7 var var3 words 1
  %8 stv var3 %6 u64
  %9 label L0
  %10 const 1
  %11 ldv var2 usz rcx
  %12 bin - usz %11 %10
  %13 stv var2 %12 usz
  %14 ldv var3 u64
  %15 const 15
  %16 bin & u64 %14 %15
  %17 norm %16 u8
  %18 var var4 words 1
  %19 stv var4 %17 u8
  %20 ldv var4 u8
  %21 const 10
  %22 cmp ult %20 %21
  %23 brf %22 L5
  %24 ldv var1 [16]u8
  %25 ldv var2 usz
  %26 elem %24 %25 size 1
  %27 const 48
  %28 ldv var4 u8
  %29 bin + u8 %27 %28
  %30 store %26 %29 u8
  %31 jmp L6
  %32 label L5
  %33 ldv var1 [16]u8
  %34 ldv var2 usz
  %35 elem %33 %34 size 1
  %36 const 97
  %37 ldv var4 u8
  %38 const 10
  %39 bin - u8 %37 %38
  %40 bin + u8 %36 %39
  %41 store %35 %40 u8
  %42 label L6
  %43 ldv var3 u64
  %44 const 4
  %45 bin >> u64 %43 %44
  %46 stv var3 %45 u64
  %47 ldv var3 u64
  %48 const 0
  %49 cmp eq %47 %48
  %50 brf %49 L7
  %51 ldv var1 [16]u8
  %52 rsv
  %53 ldv var2 usz
  %54 stash %53
  %55 const 16
  %56 subsl %51 %53 %55 size 1
  %57 hi
  %58 ret %56 %57
  %59 label L7
  %60 label L3
  %61 jmp L0
  %62 label L2
  %63 scope slots 2
  %64 scope slots 0
