# The argument checks of the arithmetic, mask and reduction builtins, one
# message per function, in source order.
args: build --target linux t.zr
status: 1
=== file t.zr
nul min_one(i32x4 a) { x := simd.min(a); }
nul min_three(i32x4 a) { x := simd.min(a, a, a); }
nul max_untyped() { x := simd.max(1, 2); }
nul avg_signed(i8x16 a, i8x16 b) { x := simd.avg(a, b); }
nul add_sat_wide(i32x4 a, i32x4 b) { x := simd.add_sat(a, b); }
nul narrow_untyped(i16x8 a, i16x8 b) { x := simd.narrow_sat(a, b); }
nul narrow_unsigned(u16x8 a, u16x8 b) { u8x16 r = simd.narrow_sat(a, b); }
nul madd_element(i32x4 a, i32x4 b) { i32x4 r = simd.madd(a, b); }
nul madd_result(i16x8 a, i16x8 b) { i32x8 r = simd.madd(a, b); }
nul sad_untyped(u8x16 a, u8x16 b) { x := simd.sad(a, b); }
nul sad_result(u8x16 a, u8x16 b) { u32x4 r = simd.sad(a, b); }
nul mul_hi_element(i32x4 a, i32x4 b) { x := simd.mul_hi(a, b); }
nul mul_hi_round_element(u16x8 a, u16x8 b) { x := simd.mul_hi_round(a, b); }
nul abs_untyped() { x := simd.abs(1); }
nul abs_unsigned(u8x16 a) { x := simd.abs(a); }
nul bits_vector(i32x4 v) { x := simd.bits(v); }
nul first_agnostic(m8xw m) { x := simd.first(m); }
nul bits_agnostic(m32xw m) { x := simd.bits(m); }
nul sum_scalar(i32 v) { x := simd.sum(v); }
nul sum_wide_float(f32x4 v) { x := simd.sum_wide(v); }
nul sum_float_agnostic(f32xw v) { x := simd.sum(v); }
nul sum_three(f32x3 v) { x := simd.sum(v); }
nul store_bits_plain(m8x16 m) { [4]u8 buf; simd.store_bits(buf, 0, m); }
i32 main() { ret 0; }
=== stderr
t.zr:1:37: error: not supported by the stage-0 backend yet: `simd.min` of one vector
t.zr:2:39: error: `simd.min` takes 2 arguments, found 3
t.zr:3:34: error: `simd.max` needs vector operands whose type is known here
t.zr:4:49: error: `simd.avg` needs vectors of `u8` or `u16` lanes, found `i8x16`
t.zr:5:55: error: `simd.add_sat` needs vectors of 8 or 16 bit integer lanes, found `i32x4`
t.zr:6:60: error: `simd.narrow_sat` needs a vector type from context, as in `i8x16 v = simd.narrow_sat(a, b);`
t.zr:7:66: error: `simd.narrow_sat` narrows `i16` lanes to `i8` or `u8` and `i32` lanes to `i16` or `u16`, twice as many lanes as the operands; found `u16x8` and `u8x16`
t.zr:8:57: error: `simd.madd` needs vectors of `i16` lanes, found `i32x4`
t.zr:9:56: error: `simd.madd` needs a result of `i32` lanes, half as many as the operands, from the context, found `i32x8`
t.zr:10:50: error: `simd.sad` needs a vector type from context, as in `u64x2 v = simd.sad(a, b);`
t.zr:11:54: error: `simd.sad` needs a result of `u64` lanes, one for eight bytes, from the context, found `u32x4`
t.zr:12:56: error: `simd.mul_hi` needs vectors of `i16` or `u16` lanes, found `i32x4`
t.zr:13:68: error: `simd.mul_hi_round` needs vectors of `i16` lanes, found `u16x8`
t.zr:14:34: error: `simd.abs` needs a vector operand whose type is known here
t.zr:15:42: error: `simd.abs` needs a vector of `i8`, `i16` or `i32` lanes, found `u8x16`
t.zr:16:43: error: `simd.bits` needs a mask, found `i32x4`
t.zr:17:45: error: `simd.first` of a width-agnostic type depends on the lane count; use a fixed width such as `i8x32`
t.zr:18:44: error: `simd.bits` of a width-agnostic type depends on the lane count; use a fixed width such as `i8x32`
t.zr:19:39: error: `simd.sum` needs a vector, found `i32`
t.zr:20:50: error: `simd.sum_wide` needs an integer vector, found `f32x4`
t.zr:21:48: error: `simd.sum` of a width-agnostic type depends on the lane count; use a fixed width such as `f32x8`
t.zr:22:39: error: `simd.sum` needs a vector of 2, 4, 8, ... lanes, found `f32x3`
t.zr:23:60: error: the first argument of `simd.store_bits` is written, so it is passed as `wr`
