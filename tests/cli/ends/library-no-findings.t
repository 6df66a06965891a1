# A clean library without findings: its bodies and the writer's own checks
# pass, nothing is printed and `ends` ends with 0.
args: ends --lib t.zr
status: 0
=== file t.zr
ext i32 twice(i32 x) { ret x + x; }
