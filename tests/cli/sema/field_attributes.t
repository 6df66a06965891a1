# Field attributes: `@atomic` twice, with an argument, on a type it cannot
# hold; an unknown attribute; `@whole` twice. Each record fails at its
# first problem.
args: decls attrs.zr
status: 1
=== file attrs.zr
rec A1 { @atomic @atomic u32 a; }
rec A2 { @atomic(1) u32 a; }
rec A3 { @packed u32 a; }
rec A4 { @atomic u16 a; }
rec A5 { @whole @whole f32x4 p; }
rec A6 { @atomic u64 n; @atomic *A6 next; @whole f32x4 p; @atomic @whole usz both; }
=== stderr
attrs.zr:1:18: error: `@atomic` is written twice on field `a`
attrs.zr:2:10: error: `@atomic` takes no arguments
attrs.zr:3:10: error: not supported by the stage-0 backend yet: the `@packed` attribute on a field
attrs.zr:4:10: error: field `a` is `@atomic`, which needs the type `u32`, `i32`, `u64`, `i64`, `usz`, `isz` or a pointer, found `u16`
attrs.zr:5:17: error: `@whole` is written twice on field `p`
