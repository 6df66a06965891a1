# Vector elements and members, swizzle stores and `soa` rows
# are places this stage does not lower: each is refused at its own token,
# never indexed as if it were an array.
args: build --target linux t.zr
status: 1
=== file t.zr
rec P { f32x4 v; }
nul elem(wr f32x4 v) { v[0] = 1.0; }
f32 read(wr f32x4 v) { ret v[1]; }
*f32 addr(wr f32x4 v) { ret &v[0]; }
nul member(wr f32x4 v) { v.x = 2.0; }
nul swizzle(wr f32x4 v, f32x2 w) { v.xy = w; }
nul row(wr soa [4]P s) { s[0].v = s[1].v; }
nul main() { }
=== stderr
t.zr:2:25: error: not supported by the stage-0 backend yet: vector elements
t.zr:3:29: error: not supported by the stage-0 backend yet: vector elements
t.zr:4:31: error: not supported by the stage-0 backend yet: vector elements
t.zr:5:27: error: not supported by the stage-0 backend yet: vector members
t.zr:6:37: error: not supported by the stage-0 backend yet: swizzle stores
t.zr:7:27: error: not supported by the stage-0 backend yet: `soa` rows
