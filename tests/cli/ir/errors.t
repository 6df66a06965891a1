# Functions with errors are left out of the dump; the others are printed,
# then every diagnostic sorted by position, and the status is 1.
args: ir e.zr
status: 1
=== file e.zr
i32 mixed(i32 a, u32 b) { ret a + b; }
u8 narrow(u32 v) { ret v; }
u8 too_big() { ret 256; }
nul untyped() { n := 1; }
i32 good(i32 v) { ret v + 1; }
i32 unknown() { ret x; }
=== stdout
fn e.good
  %1 param w0
  %2 ldv var0 i32
  %3 const 1
  %4 bin + i32 %2 %3
  %5 ret %4
=== stderr
e.zr:1:33: error: `+` needs operands of the same type, found `i32` and `u32`; write `i32(x)` or `u32(x)`
e.zr:2:24: error: expected `u8`, found `u32`; write `u8(x)`
e.zr:3:20: error: `256` does not fit in `u8`
e.zr:4:22: error: the type of this integer is not known here; convert it, as in `u32(1)`
e.zr:6:21: error: unknown name `x`
