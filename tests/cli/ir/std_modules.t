# Functions of a loaded standard-library module are dumped under the
# module's name; those that use what the checker does not lower yet are
# left out with their diagnostics.
args: ir main.zr
status: 1
=== file main.zr
use sha256;
i32 main() { ret 0; }
=== stdout
fn main.main
  %1 const 0
  %2 ret %1
fn sha256.initial_hash_big_endian
  %1 rodata off 0 len 32
  %2 hi
  %3 ret %1 %2
fn sha256.round_constants_big_endian
  %1 rodata off 0 len 256
  %2 hi
  %3 ret %1 %2
fn sha256.load_big_endian
  %1 param w0
  %2 param w1
  %3 param w2
  %4 ldv var0 []u8
  %5 hi
  %6 ldv var1 usz
  %7 elem %4 %6 size 1
  %8 load %7 u8
  %9 norm %8 u32
  %10 const 24
  %11 bin << u32 %9 %10
  %12 ldv var0 []u8
  %13 hi
  %14 ldv var1 usz
  %15 const 1
  %16 bin + usz %14 %15
  %17 elem %12 %16 size 1
  %18 load %17 u8
  %19 norm %18 u32
  %20 const 16
  %21 bin << u32 %19 %20
  %22 bin | u32 %11 %21
  %23 ldv var0 []u8
  %24 hi
  %25 ldv var1 usz
  %26 const 2
  %27 bin + usz %25 %26
  %28 elem %23 %27 size 1
  %29 load %28 u8
  %30 norm %29 u32
  %31 const 8
  %32 bin << u32 %30 %31
  %33 bin | u32 %22 %32
  %34 ldv var0 []u8
  %35 hi
  %36 ldv var1 usz
  %37 const 3
  %38 bin + usz %36 %37
  %39 elem %34 %38 size 1
  %40 load %39 u8
  %41 norm %40 u32
  %42 bin | u32 %33 %41
  %43 ret %42
fn sha256.store_big_endian
  %1 param w0
  %2 param w1
  %3 param w2
  %4 param w3
  %5 ldv var0 []u8
  %6 hi
  %7 ldv var1 usz
  %8 elem %5 %7 size 1
  %9 ldv var2 u32
  %10 const 24
  %11 bin >> u32 %9 %10
  %12 norm %11 u8
  %13 store %8 %12 u8
  %14 ldv var0 []u8
  %15 hi
  %16 ldv var1 usz
  %17 const 1
  %18 bin + usz %16 %17
  %19 elem %14 %18 size 1
  %20 ldv var2 u32
  %21 const 16
  %22 bin >> u32 %20 %21
  %23 norm %22 u8
  %24 store %19 %23 u8
  %25 ldv var0 []u8
  %26 hi
  %27 ldv var1 usz
  %28 const 2
  %29 bin + usz %27 %28
  %30 elem %25 %29 size 1
  %31 ldv var2 u32
  %32 const 8
  %33 bin >> u32 %31 %32
  %34 norm %33 u8
  %35 store %30 %34 u8
  %36 ldv var0 []u8
  %37 hi
  %38 ldv var1 usz
  %39 const 3
  %40 bin + usz %38 %39
  %41 elem %36 %40 size 1
  %42 ldv var2 u32
  %43 norm %42 u8
  %44 store %41 %43 u8
  %45 ret
fn sha256.rotate_right
  %1 param w0
  %2 param w1
  %3 ldv var0 u32
  %4 ldv var1 u32
  %5 bin >> u32 %3 %4
  %6 ldv var0 u32
  %7 const 32
  %8 ldv var1 u32
  %9 bin - u32 %7 %8
  %10 bin << u32 %6 %9
  %11 bin | u32 %5 %10
  %12 ret %11
fn sha256.sha256
  %1 param w0
  %2 param w1
  %3 param w2
  %4 var var2 words 46
  %5 zerov var2 words 46
  %6 addrv var2
  %7 arg %6 words 1
  %8 call init words 1
  %9 addrv var2
  %10 arg %9 words 1
  %11 ldv var0 []u8
  %12 hi
  %13 arg %11 %12 words 2
  %14 call update words 3
  %15 addrv var2
  %16 arg %15 words 1
  %17 addrv var1
  %18 arg %17 words 1
  %19 call finish words 2
  %20 scope slots 0
  %21 ret
=== stderr
std/sha256.zr:55:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:106:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:119:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:143:9: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:171:9: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:210:5: error: not supported by the stage-0 backend yet: `for` loops
