# The argument checks of the `math` builtins: `f32` or `f64` only, the
# common float type of literal-only arguments from the context, the
# constant checks. The calls on lines 6 to 8 are sound: the loader pulls in
# the runtime modules they call.
args: build --target linux t.zr
status: 1
=== file t.zr
i32 root(i32 x) { ret math.sqrt(x); }
f64 fused(f64 x, f64 y, i32 z) { ret math.fma(x, y, z); }
nul unknown() { math.fmod(1.5, 2.0); }
f32 zero(f32 a) { ret math.fmod(a, 0.0); }
f32 wrap_zero(f32 a) { ret math.wrap(a, 0.0); }
f64 rem(f32 a, f64 b) { ret math.fmod(a, b); }
f32 wraps(f32 y) { ret math.wrap(1.5, y); }
f64 fma(f64 x, f64 y, f64 z) { ret math.fma(x, y, z); }
f32 literal_fma() { ret math.fma(1.0e38, 10.0, 0.0); }
i32 main() { ret 0; }
=== stderr
t.zr:1:33: error: `math.sqrt` needs `f32` or `f64`, found `i32`
t.zr:2:53: error: `math.fma` needs `f32` or `f64`, found `i32`
t.zr:3:27: error: the type of `math.fmod` is not known here; convert an operand, as in `f32(1.5)`
t.zr:4:36: error: the divisor of `math.fmod` is a constant zero
t.zr:5:41: error: the divisor of `math.wrap` is a constant zero
t.zr:9:33: error: the result of this constant operation is infinite
