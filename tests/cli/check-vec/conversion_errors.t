# Vector and mask type names called as functions, one message per
# function: a mask made from a vector, a mask with two arguments, lane
# counts that differ, a width-agnostic type against a fixed one (both of 8
# lanes), a mask as the source, an access mode, a name of no vector shape
# and a scalar type's f16 vector.
args: ir t.zr
status: 1
=== file t.zr
nul mask(f32x4 v) { m32x4 m = m32x4(v); }
nul two(bool a, bool b) { m32x4 m = m32x4(a, b); }
nul lanes(f32x8 v) { f64x4 w = f64x4(v); }
nul agnostic(i32x8 v) { f32xw w = f32xw(v); }
nul from_mask(m32x4 m) { i32x4 w = i32x4(m); }
nul none() { i32x4 w = i32x4(); }
nul modes(f32x4 v) { i32x4 w = i32x4(wr v); }
nul shape(i32 x) { i8x5 w = i8x5(x); }
=== stderr
t.zr:1:36: error: a mask `m32x4` cannot be made by a conversion; compare vectors instead
t.zr:2:42: error: `m32x4` takes 1 argument, found 2
t.zr:3:38: error: `f64x4` converts a vector with the same number of lanes, found `f32x8`
t.zr:4:41: error: `f32xw` cannot convert between a width-agnostic vector and a fixed width one, found `i32x8`
t.zr:5:42: error: `i32x4` converts a vector with the same number of lanes, found `m32x4`
t.zr:6:29: error: `i32x4` takes 1 argument, found 0
t.zr:7:41: error: `i32x4` takes no access modes
t.zr:8:20: error: `i8x5` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes
