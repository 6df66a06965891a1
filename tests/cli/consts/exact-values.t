# Untyped constants are exact in 128 bits, typed ones wrap to their width, and
# sizes come from record layout.
args: decls main.zr
status: 0
=== file main.zr
enum Color { red, green, blue }
rec Pair { i8 tag; i64 value; }
K :: 1 << 126;
NEG :: -1 << 127;
WIDE :: 18446744073709551615 * 9223372036854775807;
WRAP :: i8(127) + 1;
MINUS :: u64(0) - 1;
SHIFT :: i32(1) << 33;
CROSS :: i8(u8(200));
MASK :: ~0 & 0xFF;
CH :: '\x41' + 1;
BLUE :: Color(2);
FAR :: Color(7);
EQ :: .red == Color.green;
SIZE :: size_of(Pair);
ALIGN :: align_of(Pair) * 2;
LATER :: EARLIER + 1;
EARLIER :: u16(65535);
=== stdout
module main.zr
enum Color priv
variant red 0
variant green 1
variant blue 2
rec Pair priv 16 8
field tag 0 1 i8
field value 8 8 i64
const K priv untyped 85070591730234615865843651857942052864
const NEG priv untyped -170141183460469231731687303715884105728
const WIDE priv untyped 170141183460469231704017187605319778305
const WRAP priv i8 -128
const MINUS priv u64 18446744073709551615
const SHIFT priv i32 2
const CROSS priv i8 -56
const MASK priv untyped 255
const CH priv untyped 66
const BLUE priv main.Color main.Color.blue
const FAR priv main.Color main.Color(7)
const EQ priv bool false
const SIZE priv untyped 16
const ALIGN priv untyped 16
const LATER priv u16 0
const EARLIER priv u16 65535
