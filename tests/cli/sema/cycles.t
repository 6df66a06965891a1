# Dependency cycles of records and constants: one member, two, many (a
# count of the members left out), a record and a constant together, and
# users of a cycle, which fail without a message of their own.
args: decls cycles.zr
status: 1
=== file cycles.zr
rec Node {
  i32 value;
  Node next;
}
rec A { i32 x; B b; }
rec B { u8 y; [2]A a; }
rec List { *List next; []List kids; *[4]List four; }
K :: K + 1;
a :: b;
b :: c;
c :: d;
d :: e;
e :: f;
f :: g;
g :: h;
h :: a;
rec R { [N]u8 x; }
N :: size_of(R);
uses_cycle :: a + 1;
=== stderr
cycles.zr:3:8: error: record `Node` contains itself; a field of its own type must be a pointer or a slice
cycles.zr:6:20: error: record `A` contains itself through `B`; a field on the way must be a pointer or a slice
cycles.zr:8:1: error: constant `K` is defined in terms of itself
cycles.zr:9:1: error: constant `a` is defined in terms of itself through `b`, `c`, `d`, `e`, `f` and 2 more
cycles.zr:18:1: error: constant `N` is defined in terms of itself through `R`
