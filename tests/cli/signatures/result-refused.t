# Results that the back ends cannot return.
args: decls main.zr
status: 1
=== file main.zr
rec R { i32 x; i32 y; }
[4]i32 array() { }
R record() { }
soa [4]R columns() { }
f32x4 vector() { }
m32x4 mask() { }
i32 main() { ret 0; }
=== stderr
main.zr:2:1: error: not supported by the stage-0 backend yet: returning an array
main.zr:3:1: error: not supported by the stage-0 backend yet: returning a record; use an `out` parameter instead
main.zr:4:1: error: not supported by the stage-0 backend yet: returning a `soa` array; use an `out` parameter instead
main.zr:5:1: error: not supported by the stage-0 backend yet: returning a vector or a mask; use an `out` parameter instead
main.zr:6:1: error: not supported by the stage-0 backend yet: returning a vector or a mask; use an `out` parameter instead
