# Record layout: fields in declaration order at the first offset of their
# alignment, records padded to their largest alignment, vectors aligned to
# their element, records by value and pointers to later records.
args: decls layout.zr
status: 0
=== file layout.zr
rec A { i8 a; i32 b; }
rec B { i32 a; i8 b; }
rec C { u8 a; f32x4 v; u16 c; }
rec D { bool a; A inner; u8 z; *E later; }
rec E { u8 a; Mode m; []u8 s; [3][2]u16 grid; }
enum Mode { On, Off }
rec Big { [1073741820]u8 a; u32 b; }
=== stdout
module layout.zr
rec A priv 8 4
field a 0 1 i8
field b 4 4 i32
rec B priv 8 4
field a 0 4 i32
field b 4 1 i8
rec C priv 24 4
field a 0 1 u8
field v 4 16 f32x4
field c 20 2 u16
rec D priv 24 8
field a 0 1 bool
field inner 4 8 layout.A
field z 12 1 u8
field later 16 8 *layout.E
rec E priv 40 8
field a 0 1 u8
field m 4 4 layout.Mode
field s 8 16 []u8
field grid 24 12 [3][2]u16
enum Mode priv
variant On 0
variant Off 1
rec Big priv 1073741824 4
field a 0 1073741820 [1073741820]u8
field b 1073741820 4 u32
