# --generic-marks prints the byte offset of every token where generic syntax
# starts, and wins over --positions.
args: parse --positions --generic-marks main.zr
status: 0
=== file main.zr
rec Box($T) { $T item; }
Vec(i32) make($T, Num $U y) { [$n]u8 a; f([]u8); Vec(i32) v; ret v; }
=== stdout
7
8
14
25
39
43
47
56
67
74
