# The builtin modules' gate: unknown functions under each module word, the
# argument count and access-mode checks every handler shares, and a known
# `simd` function (its own message). One message per function, in source
# order.
args: build --target linux t.zr
status: 1
=== file t.zr
u32 no_simd(u32 x) { ret simd.nope(x); }
u32 no_bit(u32 x) { ret bit.nope(x); }
f64 no_math(f64 x) { ret math.nope(x); }
nul simd_known(*f32 p) { simd.load(p); }
u32 too_many(u32 a, u32 b) { ret bit.popcount(a, b); }
u32 too_few(u32 c) { ret bit.crc32c(c); }
f64 none(f64 x) { ret math.fma(); }
u32 mode(u32 x) { ret bit.clz(wr x); }
f64 mode_later(f64 x) { ret math.fmod(x, wr x); }
i32 main() { ret 0; }
=== stderr
t.zr:1:35: error: module `simd` has no function `nope`
t.zr:2:33: error: module `bit` has no function `nope`
t.zr:3:35: error: module `math` has no function `nope`
t.zr:4:35: error: `simd.load` needs a vector type from context, as in `i8x32 v = simd.load(p);`
t.zr:5:46: error: `bit.popcount` takes 1 argument, found 2
t.zr:6:36: error: `bit.crc32c` takes 2 arguments, found 1
t.zr:7:31: error: `math.fma` takes 3 arguments, found 0
t.zr:8:34: error: `bit.clz` takes no access modes
t.zr:9:45: error: `math.fmod` takes no access modes
