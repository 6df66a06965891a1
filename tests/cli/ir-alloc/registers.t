# Parameter words take callee-saved registers (a value live from entry never
# takes r9 to r11); loaded values take r9 first; a compare read only by the
# branch right after it stays in the flags and carries no note.
args: ir -O1 --alloc t.zr
status: 0
=== file t.zr
i32 pick(i32 a, i32 b) { if a > b { ret a; } ret b; }
=== stdout
fn t.pick
  var0 ; rbx
  var1 ; rsi
  %1 param w0
  %2 param w1
  %3 ldv var0 i32 ; r9
  %4 ldv var1 i32 ; rdi
  %5 cmp gt %3 %4
  %6 brf %5 L0
  %7 ldv var0 i32 ; r9
  %8 ret %7
  %9 label L0
  %10 ldv var1 i32 ; r9
  %11 ret %10
