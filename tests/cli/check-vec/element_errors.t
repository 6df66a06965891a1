# The diagnostics of vector construction, swizzle stores and element
# places, one per function (a failed statement ends its function).
args: ir t.zr
status: 1
=== file t.zr
nul count(f32x2 xy, f32 z) { f32x4 u = f32x4(xy, z); }
nul source(i32x2 p, f32 z) { f32x4 q = f32x4(p, z, z); }
nul twice(f32x4 w, f32x2 xy) { f32x4 v = w; v.xx = xy; }
nul readonly(f32x4 v, f32x2 w) { v.xy = w; }
nul value(f32x4 a, f32x4 b, f32x2 w) { (a + b).xy = w; }
nul element(f32x4 a, f32x4 b) { (a + b)[0] = 1.0; }
nul bound(f32x4 a) { f32 x = a[7]; }
nul modes(f32 z) { f32x2 v = f32x2(wr z, z); }
=== stderr
t.zr:1:45: error: `f32x4` needs 4 lanes, found 3
t.zr:2:46: error: `f32x4` takes lanes of `f32` from scalars or fixed width vectors, found `i32x2`
t.zr:3:46: error: the swizzle `.xx` names a lane twice, so it cannot be assigned
t.zr:4:35: error: parameter `v` is read-only; its fields cannot be assigned
t.zr:5:47: error: `.xy` cannot be assigned
t.zr:6:40: error: this is not a variable, an element, a field or a dereference
t.zr:7:32: error: `f32x4` has no lane 7; its lanes are 0 to 3
t.zr:8:39: error: `f32x2` takes no access modes
