# -O1 on a function with nothing to inline or simplify: the dump shows the
# checker's IR unchanged.
args: ir -O1 t.zr
status: 0
=== file t.zr
i32 main() { ret 0; }
=== stdout
fn t.main
  %1 const 0
  %2 ret %1
