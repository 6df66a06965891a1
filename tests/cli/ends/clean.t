# A program whose bodies check and that has nothing to report: `ends` prints
# nothing and ends with 0 (it needs no machine code, writes nothing and runs
# no examples).
args: ends t.zr
status: 0
=== file t.zr
i32 twice(i32 x) { ret x + x; }
i32 main() { i32 y = 2; if y > 1 { ret 0; } ret y; }
