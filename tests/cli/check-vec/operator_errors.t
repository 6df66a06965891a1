# Operators that do not apply to a vector or mask type are refused at the
# operator with the type's name.
args: ir t.zr
status: 1
=== file t.zr
nul a(f32x4 x, f32x4 y) { f32x4 r = x ^ y; }
nul b(m32x4 m) { m32x4 r = -m; }
nul c(i32x4 v) { i32x4 r = !v; }
nul d(i32x4 v, i32x4 w) { i32x4 r = v / w; }
nul e(i32x4 v, i32x4 w) { i32x4 r = v << w; }
=== stderr
t.zr:1:39: error: `^` cannot be applied to `f32x4`
t.zr:2:28: error: `-` cannot be applied to `m32x4`
t.zr:3:28: error: `!` cannot be applied to `i32x4`
t.zr:4:39: error: `/` cannot be applied to `i32x4`
t.zr:5:42: error: expected `i32`, found `i32x4`
