# Swizzles of rows are checked as swizzles of the row's vector type: an
# unknown letter, a lane written twice, a read-only row, a value of the
# wrong width; a one-letter member of a scalar column is no swizzle.
args: ir t.zr
status: 1
=== file t.zr
rec P { f32x4 v; f32 m; }
nul unknown(soa [4]P s) { f32 a = s[1].v.q; }
nul unknown2(soa [4]f32x4 u) { f32x2 a = u[1].xq; }
nul twice(wr soa [4]P s) { s[1].v.xx = f32x2(1.0, 2.0); }
nul read_only(soa [4]P s) { s[0].v.xy = f32x2(1.0, 2.0); }
nul wrong(wr soa [4]f32x4 u) { u[2].zy = f32x3(1.0, 2.0, 3.0); }
nul row(wr soa [4]P s) { f32x2 a = s[0].m.xy; }
=== stderr
t.zr:2:41: error: `f32x4` has no field `q`
t.zr:3:46: error: `f32x4` has no field `xq`
t.zr:4:34: error: the swizzle `.xx` names a lane twice, so it cannot be assigned
t.zr:5:35: error: parameter `s` is read-only; its fields cannot be assigned
t.zr:6:47: error: expected `f32x2`, found `f32x3`
t.zr:7:42: error: `f32` has no field `xy`
