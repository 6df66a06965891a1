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
std/sha256.zr:36:18: error: not supported by the stage-0 backend yet: indexing
std/sha256.zr:41:15: error: not supported by the stage-0 backend yet: assigning an element
std/sha256.zr:55:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:106:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:119:5: error: not supported by the stage-0 backend yet: `for` loops
std/sha256.zr:140:14: error: not supported by the stage-0 backend yet: assigning a field
std/sha256.zr:168:23: error: not supported by the stage-0 backend yet: assigning an element
std/sha256.zr:210:5: error: not supported by the stage-0 backend yet: `for` loops
