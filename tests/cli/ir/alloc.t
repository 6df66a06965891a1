# --alloc prints the register assignment after each function's header: a
# returned constant lives in r9 from its definition to the ret.
args: ir --alloc t.zr
status: 0
=== file t.zr
i32 main() { ret 0; }
=== stdout
fn t.main
  %1 const 0 ; r9
  %2 ret %1
