# The pattern errors of the native targets on wasm32, each reported once
# (the br_table plan withdraws its own reports).
args: build --target wasm32 -o t.wasm t.zr
files-after: t.zr
status: 1
=== file t.zr
enum Color { red, green, blue }
enum Shape { dot, line }
K :: 3;
T :: i32(4);
X :: Color(7);
nul a(Color k) { match k { .red, .green { } .blue, .red { } } }
nul b(Color k) { match k { 1 { } else { } } }
nul c(Color k) { match k { Shape.dot { } else { } } }
nul d(u8 v) { match v { true { } else { } } }
nul e(u8 v) { match v { 1.5 { } else { } } }
nul f(u8 v) { match v { T { } else { } } }
nul g(i32 v) { match v { K, T { } else { } } }
nul h(i64 v) { match v { -9223372036854775808..=9223372036854775807 { } else { } } }
nul i(u64 v) { match v { 0..18446744073709551615 { } 18446744073709551615 { } 5 { } else { } } }
nul j(u8 v) { match v { 5..6 { } 5 { } else { } } }
nul k(u8 v) { match v { 10..=9 { } else { } } }
nul l(i16 v) { match v { -5..-7 { } else { } } }
nul m(i32 v) { match v { 1 { match v { 1 { } else { } } } 1 { } else { } } }
nul o(u8 v) { match v { -1 { } else { } } }
nul r(Color k) { match k { Color.green { } .green { } else { } } }
nul s(Color k) { match k { X { } Color(1) { } else { } } }
i32 main() { ret 0; }
=== stderr
t.zr:6:52: error: the variant `Color.red` is already matched by an earlier pattern
t.zr:7:28: error: expected `Color`, found an integer
t.zr:8:28: error: expected `Color`, found `Shape`
t.zr:9:25: error: expected `u8`, found `bool`
t.zr:10:25: error: expected `u8`, found a float
t.zr:11:25: error: expected `u8`, found `i32`
t.zr:14:79: error: the value 5 is already matched by an earlier pattern
t.zr:15:34: error: the value 5 is already matched by an earlier pattern
t.zr:16:25: error: the range 10..=9 is empty
t.zr:17:26: error: the range -5..-7 is empty
t.zr:18:59: error: the value 1 is already matched by an earlier pattern
t.zr:19:25: error: `-1` does not fit in `u8`
t.zr:20:44: error: the variant `Color.green` is already matched by an earlier pattern
t.zr:21:28: error: 7 is not a variant of `Color`
