# The argument checks of the memory, construction and selection builtins,
# one message per function, in source order.
args: build --target linux t.zr
status: 1
=== file t.zr
nul load_untyped(*u8 p) { x := simd.load(p); }
nul load_mask(*u32 p) { m32x4 m = simd.load(p); }
nul store_mismatch(*i32 q, f32x4 v) { simd.store(q, v); }
nul store_scalar(*i32 p, i32 x) { simd.store(p, x); }
nul splat_untyped() { x := simd.splat(1); }
nul splat_mask(m32x4 k) { m32x4 m = simd.splat(k); }
nul select_untyped(m32x4 m) { x := simd.select(m, 1, 2); }
nul select_count(m32x4 m, i32x4 a) { i32x4 r = simd.select(m, a); }
nul permute_table(i16x8 t, u8x16 i) { x := simd.permute(t, i); }
nul permute_index(u8x16 t, i8x16 i) { x := simd.permute(t, i); }
nul shuffle_count(i32x4 a) { x := simd.shuffle(a); }
nul shuffle_agnostic(f32xw a) { x := simd.shuffle(a, "\x00"); }
nul shuffle_types(i32x4 a, u32x4 b) { x := simd.shuffle(a, b, "\x00\x01\x02\x03"); }
nul shuffle_literal(i32x4 a, []u8 s) { x := simd.shuffle(a, s); }
nul shuffle_length(f32x8 a) { x := simd.shuffle(a, "\x03\x02\x01\x00"); }
nul shuffle_range(i64x2 a, i64x2 b) { x := simd.shuffle(a, b, "\x00\x08"); }
nul bitcast_untyped(f32x4 f) { x := simd.bitcast(f); }
nul bitcast_scalar(f32 f) { u32x4 b = simd.bitcast(f); }
nul bitcast_agnostic(f32x8 f) { u32xw b = simd.bitcast(f); }
nul bitcast_size(f64x4 f) { u32x4 b = simd.bitcast(f); }
nul lanes_value(f32x4 v) { x := simd.lanes(v); }
nul load_n_agnostic(*f32 p) { f32xw v = simd.load_n(p, 2); }
nul store_n_agnostic(*f32 p, f32xw v) { simd.store_n(p, v, 2); }
nul load_modes(*f32 p) { f32x4 v = simd.load(wr p); }
nul part_untyped(i8x16 v) { x := simd.part(v, 1); }
nul part_lanes(u8x16 v) { i8x8 q = simd.part(v, 1); }
nul part_agnostic(f32xw v) { f32x4 q = simd.part(v, 1); }
nul part_three(f32x4 v) { f32x3 q = simd.part(v, 0); }
nul part_index(i8x16 v) { i8x8 q = simd.part(v, 2); }
nul part_variable(i8x16 v, i32 k) { i8x8 q = simd.part(v, k); }
nul store_bits_modes(m8x16 m, usz i) { [4]u8 buf; simd.store_bits(wr buf, wr i, m); }
i32 main() { ret 0; }
=== stderr
t.zr:1:41: error: `simd.load` needs a vector type from context, as in `i8x32 v = simd.load(p);`
t.zr:2:44: error: `simd.load` needs a vector type from context, as in `i8x32 v = simd.load(p);`
t.zr:3:50: error: expected `*f32`, found `*i32`
t.zr:4:49: error: `simd.store` needs a vector to store
t.zr:5:38: error: `simd.splat` needs a vector or mask type from context, as in `i8x32 v = simd.splat(x);`
t.zr:6:48: error: a mask is not a condition; test it with `simd.any(m)` or `simd.all(m)`
t.zr:7:47: error: `simd.select` needs vector operands whose type is known here
t.zr:8:59: error: `simd.select` takes 3 arguments, found 2
t.zr:9:56: error: `simd.permute` needs a table of 16 `u8` or `i8` lanes, found `i16x8`
t.zr:10:56: error: `simd.permute` needs an index vector of 16 `u8` lanes, found `i8x16`
t.zr:11:47: error: `simd.shuffle` takes 2 or 3 arguments, found 1
t.zr:12:50: error: `simd.shuffle` needs vectors of a fixed width, found `f32xw`
t.zr:13:56: error: `simd.shuffle` needs two vectors of one type, found `u32x4`
t.zr:14:61: error: `simd.shuffle` needs a string literal of lane indices as its last argument
t.zr:15:52: error: `simd.shuffle` needs 8 lane indices
t.zr:16:63: error: lane index 8 is out of range: the operands have 4 lanes
t.zr:17:49: error: `simd.bitcast` needs a vector or mask type from context, as in `u32x4 b = simd.bitcast(v);`
t.zr:18:52: error: `simd.bitcast` needs a vector or a mask, found `f32`
t.zr:19:56: error: `simd.bitcast` cannot convert between a width-agnostic vector and a fixed width one, found `f32x8`
t.zr:20:52: error: `simd.bitcast` needs a vector or mask of the same size as `u32x4`, found `f64x4`
t.zr:21:44: error: `simd.lanes` needs a vector type, as in `simd.lanes(i8x32)`
t.zr:22:52: error: `simd.load_n` needs a vector type from context, as in `i8x32 v = simd.load_n(p, n);`
t.zr:23:57: error: `simd.store_n` needs a vector of a fixed width to store
t.zr:24:49: error: `simd.load` takes no access modes
t.zr:25:43: error: `simd.part` needs a vector type from context, as in `i8x8 q = simd.part(v, 0);`
t.zr:26:46: error: `simd.part` needs a vector with the lanes of the part, found `u8x16`
t.zr:27:49: error: `simd.part` of a width-agnostic type depends on the lane count; use a fixed width such as `f32x8`
t.zr:28:46: error: `simd.part` needs a vector of 2, 4, 8, ... lanes, found `f32x3`
t.zr:29:49: error: `simd.part` needs a constant part index below 2
t.zr:30:59: error: `k` is a variable, not a constant
t.zr:31:78: error: `simd.store_bits` takes access modes only on its first argument
