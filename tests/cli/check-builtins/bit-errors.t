# The argument checks of the `bit` builtins: the counts take integers of
# any width, `bit.crc32c` a running `u32` and a `u8`, `u16`, `u32` or
# `u64` (signed types refused).
args: build --target linux t.zr
status: 1
=== file t.zr
u32 float_count(f32 x) { ret bit.ctz(x); }
u32 bool_count(bool b) { ret bit.popcount(b); }
u32 crc_wide(u64 c, u8 x) { ret bit.crc32c(c, x); }
u32 crc_signed(u32 c, i32 x) { ret bit.crc32c(c, x); }
u32 crc_slice(u32 c, []u8 s) { ret bit.crc32c(c, s); }
u32 fine(u32 c, i8 a, usz b, u16 x) { ret bit.popcount(a) + bit.clz(b) + bit.ctz(x) + bit.crc32c(c, x); }
i32 main() { ret 0; }
=== stderr
t.zr:1:38: error: `bit.ctz` needs an integer, found `f32`
t.zr:2:43: error: `bit.popcount` needs an integer, found `bool`
t.zr:3:44: error: the first argument of `bit.crc32c` is the running `u32` value, found `u64`
t.zr:4:50: error: the second argument of `bit.crc32c` is a `u8`, `u16`, `u32` or `u64`, found `i32`
t.zr:5:50: error: the second argument of `bit.crc32c` is a `u8`, `u16`, `u32` or `u64`, found `[]u8`
