# Vector type names of shapes that do not exist, f16 lanes, words that
# are no vector names, and width-agnostic vectors that have no size.
args: decls vectors.zr
status: 1
=== file vectors.zr
rec V1 { i32x3 a; }
rec V2 { i8x4 a; }
rec V3 { f16x8 a; }
rec V4 { f16x3 a; }
rec V5 { i32x16 a; }
rec V6 { f8x4 a; }
rec V7 { f32xw a; }
rec V8 { []f32xw a; }
rec V9 { *f32xw a; m64x3 b; i008x08 c; f64x4 d; }
=== stderr
vectors.zr:1:16: error: `i32x3` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes; three lanes are only `f32x3`, `f64x3`, `m32x3` and `m64x3`
vectors.zr:2:15: error: `i8x4` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes
vectors.zr:3:16: error: not supported by the stage-0 backend yet: the vector type `f16x8`; `f16` lanes are not implemented
vectors.zr:4:16: error: `f16x3` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes; three lanes are only `f32x3`, `f64x3`, `m32x3` and `m64x3`
vectors.zr:5:17: error: `i32x16` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes
vectors.zr:6:15: error: unknown type `f8x4`
vectors.zr:7:16: error: `f32xw` has no size a program can use: its lane count is not a constant; use `simd.lanes` at run time
vectors.zr:8:18: error: a slice of `f32xw` has elements of no size a program can use: their lane count is not a constant; use `simd.lanes` at run time
