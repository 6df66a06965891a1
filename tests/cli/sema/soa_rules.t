# `soa` and `aos` refusals: one column, a `len` field (also nested), an
# `@atomic` field, views, the wrong inner type, `aos`, the 1 GiB limit.
args: decls soa.zr
status: 1
=== file soa.zr
rec Vec4 { f32x4 v; }
rec One { i32 a; }
rec Counted { i32 len; i32 other; }
rec Outer { Counted c; f32 w; }
rec Atom { @atomic u32 a; u32 b; }
rec S1 { soa [8]i32 a; }
rec S2 { soa [8]One a; }
rec S3 { soa [4]Outer a; }
rec S4 { soa [4]Atom a; }
rec S5 { soa []Vec4 a; }
rec S6 { soa Vec4 a; }
rec S7 { aos [4]Vec4 a; }
rec S8 { soa [67108865]Vec4 a; }
rec S9 { soa [4]Vec4 a; soa [2]f64x3 b; }
=== stderr
soa.zr:6:21: error: `i32` has one column; write `[8]i32`
soa.zr:7:21: error: `One` has one column; write `[8]One`
soa.zr:8:23: error: `Counted` has a field named `len`, which `soa` uses for the row count; rename it
soa.zr:9:22: error: `Atom` has the `@atomic` field `a`, which a `soa` column cannot hold
soa.zr:10:21: error: not supported by the stage-0 backend yet: `soa` views
soa.zr:11:19: error: `soa` goes on an array or slice type
soa.zr:12:22: error: `[4]Vec4` already stores records back to back; remove `aos`
soa.zr:13:29: error: `soa [67108865]Vec4` is larger than the stage-0 limit of 1 GiB for one array
