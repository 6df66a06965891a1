# Every declaration kind, with attributes, pub, parameters of every mode and
# the when/else forms.
args: parse main.zr
status: 0
=== file main.zr
use io;
use std.mem.util;
LIMIT :: 4 * 8;
@doc("mask") pub MASK :: 0xFF;
rec Point { i32 x; @align(8) *u8 name; }
union Bits { u32 word; [4]u8 bytes; }
enum Color { Red, Green, Blue, }
enum Empty {}
@inline pub i32 add(i32 a, wr i32 b, out u8 c, @unused ..[]i32 rest) { ret a; }
ext i32 write(i32 fd, *u8 p, usz n);
ext void hook() { }
when os == 1 { i32 f() { ret 1; } } else when os == 2 { } else { K :: 2; }
when big { }
test "adds\tup" { check(); }
bench "speed" { }
=== stdout
(use io)
(use std.mem.util)
(const LIMIT (* 4 8))
(@doc "mask") (pub (const MASK 0xFF))
(rec Point (x i32) ((@align 8) name (ptr u8)))
(union Bits (word u32) (bytes (array 4 u8)))
(enum Color Red Green Blue)
(enum Empty)
(@inline) (pub (fn add ((a i32) (wr b i32) (out c u8) (@unused) (.. rest (slice i32))) i32 (block (ret a))))
(ext write ((fd i32) (p (ptr u8)) (n usz)) i32)
(ext hook () void (block))
(when (== os 1) ((fn f () i32 (block (ret 1)))) (else ((when (== os 2) () (else ((const K 2)))))))
(when big ())
(test "adds\tup" (block (call check)))
(bench "speed" (block))
