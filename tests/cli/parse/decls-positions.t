# The node dump of every declaration kind, with attributes, pub, parameters
# of every mode and the when/else forms.
args: parse --positions main.zr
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
0 use 0 1
0 use 3 8
0 const 10
1 binary 13
2 int 12
2 int 14
0 const 22
1 attr 17
2 str 19
1 int 24
0 rec 26 27
1 field-decl 30
2 type-name 29 29
1 field-decl 39
2 attr 33
3 int 35
2 type-ptr 37
3 type-name 38 38
0 union 42 43
1 field-decl 46
2 type-name 45 45
1 field-decl 52
2 type-array 48
3 int 49
3 type-name 51 51
0 enum 55 56 58 60 62
0 enum 65 66
0 fn 72 73
1 attr 70
1 param 76
2 type-name 75 75
1 param 80
2 type-name 79 79
1 param 84
2 type-name 83 83
1 param 92
2 attr 87
2 type-slice 89
3 type-name 91 91
1 type-name 72 72
1 body
2 ret 95
3 ident 96
0 ext 99 101
1 param 104
2 type-name 103 103
1 param 108
2 type-ptr 106
3 type-name 107 107
1 param 111
2 type-name 110 110
1 type-name 100 100
0 ext 114 116
1 type-name 115 115
1 body
0 when 121
1 binary 123
2 ident 122
2 int 124
1 fn 126 127
2 type-name 126 126
2 body
3 ret 131
4 int 132
1 when 137
2 binary 139
3 ident 138
3 int 140
2 const 145
3 int 147
0 when 150
1 ident 151
0 test 154
1 body
2 expr 157
3 call 158
4 ident 157
0 bench 162
1 body
