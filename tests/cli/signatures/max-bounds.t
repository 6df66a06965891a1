# `@max` takes one constant integer of at least 1; a bound that is no
# constant keeps only its own message. Bounds above 2^32 - 1 are capped.
args: decls main.zr
status: 1
=== file main.zr
@max(0) i32 zero(i32 n) { ret n; }
@max(-3) i32 negative(i32 n) { ret n; }
@max(x) i32 variable(i32 n) { ret n; }
@max(true) i32 boolean(i32 n) { ret n; }
@max(1.5) i32 float(i32 n) { ret n; }
@max() i32 empty(i32 n) { ret n; }
@max(1, 2) i32 two(i32 n) { ret n; }
@max(8589934592) i32 huge(i32 n) { ret huge(n); }
@max(LIMIT * 2) i32 named(i32 n) { ret named(n); }
LIMIT :: 4;
i32 main() { ret 0; }
=== stderr
main.zr:1:6: error: the `@max` of a function must be at least 1
main.zr:2:6: error: the `@max` of a function must be at least 1
main.zr:3:6: error: the `@max` of a function must be a constant
main.zr:4:1: error: `@max` takes one integer, the deepest the recursion may go
main.zr:5:1: error: `@max` takes one integer, the deepest the recursion may go
main.zr:6:1: error: `@max` takes one integer, the deepest the recursion may go
main.zr:7:1: error: `@max` takes one integer, the deepest the recursion may go
