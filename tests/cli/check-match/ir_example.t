# One value arm, an arm of a range and a value, and an else: the subject is
# marked, every pattern compares against the constant table (1, then 3 with
# the span 2, then 9), an arm's last pattern skips to the next arm when it
# fails and an earlier one enters the arm when it holds. The end label is
# taken first, then each arm's body and next labels.
args: ir t.zr
status: 0
=== file t.zr
i32 main() {
    i32 x = 4;
    i32 r = 0;
    match x {
        1 { r = 10; }
        3..=5, 9 { r = 20; }
        else { r = 30; }
    }
    ret r;
}
=== stdout
fn t.main
  %1 const 4
  %2 var var0 words 1
  %3 stv var0 %1 i32
  %4 const 0
  %5 var var1 words 1
  %6 stv var1 %4 i32
  %7 ldv var0 i32
  %8 msubj %7
  %9 meq %7 0x1
  %10 jcc ne L2
  %11 label L1
  %12 const 10
  %13 stv var1 %12 i32
  %14 jmp L0
  %15 label L2
  %16 mrng %7 0x3 span 0x2
  %17 jcc ule L3
  %18 meq %7 0x9
  %19 jcc ne L4
  %20 label L3
  %21 const 20
  %22 stv var1 %21 i32
  %23 jmp L0
  %24 label L4
  %25 const 30
  %26 stv var1 %25 i32
  %27 label L0
  %28 scope slots 2
  %29 ldv var1 i32
  %30 ret %29
  %31 scope slots 0
