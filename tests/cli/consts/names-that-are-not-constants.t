# Names of types, functions and unknown things in constant expressions, and a
# member that is not `pub`.
args: decls main.zr
status: 1
=== file main.zr
use lib;
rec R { i32 x; }
i32 f() { ret 0; }
A :: R;
B :: f + 1;
C :: missing;
D :: lib.HIDDEN;
E :: lib.SHOWN + lib.Mode.b;
=== file lib.zr
HIDDEN :: 1;
pub SHOWN :: 2;
pub enum Mode { a, b }
=== stderr
main.zr:4:6: error: `R` is a type, not a constant
main.zr:5:6: error: `f` is a function; the address of a function is not a constant
main.zr:6:6: error: unknown name `missing`
main.zr:7:9: error: `lib.HIDDEN` is not `pub`
main.zr:8:16: error: `+` needs operands of the same type, found an integer and `Mode`
