# Records with their size, alignment and field layout after layout;
# record and enum types are qualified by their module.
args: decls main.zr
status: 0
=== file main.zr
use shapes;
pub rec Pair { u8 a; i64 b; *Pair next; }
rec Holder { shapes.Point p; [3]u16 v; u8 tail; }
=== file shapes.zr
pub rec Point { f32 x; f32 y; }
=== stdout
module main.zr
use shapes shapes.zr
rec Pair pub 24 8
field a 0 1 u8
field b 8 8 i64
field next 16 8 *main.Pair
rec Holder priv 16 4
field p 0 8 shapes.Point
field v 8 6 [3]u16
field tail 14 1 u8
module shapes.zr
rec Point pub 8 4
field x 0 4 f32
field y 4 4 f32
