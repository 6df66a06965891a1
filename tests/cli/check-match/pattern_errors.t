# Pattern kinds against the subject, enum overlaps, range ends printed as
# written, overlaps found across earlier arms and not across a nested match,
# and the limits of u64 and i64 ranges.
args: build --target linux t.zr
status: 1
=== file t.zr
enum Color { red, green, blue }
enum Shape { dot, line }
K :: 3;
T :: i32(4);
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
i32 main() { ret 0; }
=== stderr
t.zr:5:52: error: the variant `Color.red` is already matched by an earlier pattern
t.zr:6:28: error: expected `Color`, found an integer
t.zr:7:28: error: expected `Color`, found `Shape`
t.zr:8:25: error: expected `u8`, found `bool`
t.zr:9:25: error: expected `u8`, found a float
t.zr:10:25: error: expected `u8`, found `i32`
t.zr:13:79: error: the value 5 is already matched by an earlier pattern
t.zr:14:34: error: the value 5 is already matched by an earlier pattern
t.zr:15:25: error: the range 10..=9 is empty
t.zr:16:26: error: the range -5..-7 is empty
t.zr:17:59: error: the value 1 is already matched by an earlier pattern
t.zr:18:25: error: `-1` does not fit in `u8`
t.zr:19:44: error: the variant `Color.green` is already matched by an earlier pattern
