# build checks every body: errors of several functions print sorted by
# position, with status 1.
args: build t.zr
status: 1
=== file t.zr
u8 narrow(u32 v) { ret v; }
i32 main() { ret y; }
nul untyped() { n := 1; }
=== stderr
t.zr:1:24: error: expected `u8`, found `u32`; write `u8(x)`
t.zr:2:18: error: unknown name `y`
t.zr:3:22: error: the type of this integer is not known here; convert it, as in `u32(1)`
