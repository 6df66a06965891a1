# Names that do not denote a type: unknown names, unknown modules,
# modules without the name, declarations that are not `pub`, constants,
# dotted paths; an array length from another module's constant.
args: decls names.zr
status: 1
=== file names.zr
use geo;
rec R1 { Missing a; }
rec R2 { geo.Nothing b; }
rec R3 { geom.Point c; }
rec R4 { geo.Hidden d; }
rec R5 { geo.ORIGIN e; }
rec R6 { LIMIT f; }
rec R7 { a.b.c g; }
rec R8 { geo.Point h; *R9 p; }
rec R9 { [geo.ORIGIN + 2]R8 h; }
LIMIT :: 4;
=== file geo.zr
pub rec Point { i32 x; i32 y; }
rec Hidden { i32 x; }
pub ORIGIN :: 0;
=== stderr
names.zr:2:18: error: unknown type `Missing`
names.zr:3:22: error: module `geo` has no type `Nothing`
names.zr:4:21: error: unknown module `geom`; import it with `use geom;`
names.zr:5:21: error: `geo.Hidden` is not `pub`
names.zr:6:21: error: `geo.ORIGIN` is a constant, not a type
names.zr:7:16: error: `LIMIT` is a constant, not a type
names.zr:8:16: error: not supported by the stage-0 backend yet: the type `a.b.c`
