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
=== stderr
std/sha256.zr:36:12: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:41:19: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:56:31: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:110:13: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:116:43: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:140:20: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:175:26: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:201:9: error: not supported by the stage-0 backend yet: calls
std/sha256.zr:211:33: error: not supported by the stage-0 backend yet: calls
