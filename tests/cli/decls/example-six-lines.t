# The listing of a root file with an enum, a constant and main.
args: decls main.zr
status: 0
=== file main.zr
enum Color { red, green }
LIMIT :: 10;
i32 main() { ret 0; }
=== stdout
module main.zr
enum Color priv
variant red 0
variant green 1
const LIMIT priv untyped 10
fn main priv compiled i32
