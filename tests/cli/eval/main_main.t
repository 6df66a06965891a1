# With the root file main.zr, main.main finds its main.
args: eval main.zr main.main
status: 0
=== file main.zr
i32 main() { ret 7; }
=== stdout
ok 0x7
