# Every compiled function of the program and of the modules it uses, in
# function-table order: its place in the code buffer (after the 512 header
# bytes and the start stub), its code size, module and name. Imported
# functions are not listed.
args: layout main.zr
status: 0
=== file main.zr
@lib("kernel32") ext u32 GetTickCount();
i32 twice(i32 v) { ret v * 2; }
i32 main() { ret twice(3); }
=== stdout
220 2f main.twice
250 22 main.main
