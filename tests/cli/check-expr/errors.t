# Operand typing and operator messages, one per function, sorted.
args: ir t.zr
status: 1
=== file t.zr
u8 shift(u8 x, u32 n) { ret x << n; }
*u8 off(*u8 p, i32 i) { ret p + i; }
usz diff(*u8 p, *u16 q) { ret p - q; }
*u8 back(*u8 p, usz n) { ret n + p; }
f64 rem(f64 a, f64 b) { ret a % b; }
bool cmp() { ret 1 == 2; }
i8 big() { ret -200; }
f32 inf() { ret 1e39; }
bool mask(i32 n) { ret !n; }
u32 zero(u32 a) { ret a / 0; }
=== stderr
t.zr:1:31: error: `<<` needs operands of the same type, found `u8` and `u32`; write `u8(x)`
t.zr:2:31: error: `+` on a pointer needs a `usz`, found `i32`; write `usz(x)`
t.zr:3:33: error: `-` needs pointers of the same type, found `*u8` and `*u16`
t.zr:4:32: error: a pointer cannot be the right operand of `+`; write `p + n`
t.zr:5:31: error: `%` cannot be applied to `f64`
t.zr:6:18: error: the type of this integer is not known here; convert it, as in `u32(1)`
t.zr:7:16: error: `-200` does not fit in `i8`
t.zr:8:17: error: `1e39` does not fit in `f32`
t.zr:9:25: error: expected `bool`, found `i32`
t.zr:10:25: error: division by a constant zero
