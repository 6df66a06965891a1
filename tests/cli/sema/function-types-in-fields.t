# A function value holds neither its result nor its parameters: a record
# may name itself in the parameters of a function-typed field, and the
# array sizes there are checked once records are laid out. Array lengths
# written in a function type still order the constants they use, even
# when the record is laid out before the constant's own turn (R2, through
# C1).
args: decls main.zr
status: 0
=== file main.zr
C1 :: size_of(R2);
rec R2 { nul fn([N]u8) f; }
N :: 4;
rec Node { *(nul fn([4]Node)) f; i32 x; }
rec Other { *(nul fn([2]Later, soa [4]Later)) f; }
rec Later { i32 y; i64 z; }
=== stdout
module main.zr
const C1 priv untyped 8
rec R2 priv 8 8
field f 0 8 nul fn([4]u8)
const N priv untyped 4
rec Node priv 16 8
field f 0 8 *(nul fn([4]main.Node))
field x 8 4 i32
rec Other priv 8 8
field f 0 8 *(nul fn([2]main.Later, soa [4]main.Later))
rec Later priv 16 8
field y 0 4 i32
field z 8 8 i64
