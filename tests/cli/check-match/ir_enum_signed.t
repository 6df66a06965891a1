# An enum match naming every variant ends in a trap where the else arm
# would be; an arm that returns takes no jump to the end. On an i8 subject
# the constants are the values themselves (-128 as its 64-bit pattern) and
# the two halves of the range do not overlap.
args: ir t.zr
status: 0
=== file t.zr
enum Color { red, green, blue }
i32 pick(Color k, i8 s) {
    match k {
        .blue { ret 3; }
        .red, .green { }
    }
    match s {
        -128..=-1 { ret -1; }
        0..=127 { ret 1; }
        else { }
    }
    ret 0;
}
i32 main() { ret 0; }
=== stdout
fn t.pick
  %1 param w0
  %2 param w1
  %3 ldv var0 t.Color
  %4 msubj %3
  %5 meq %3 0x2
  %6 jcc ne L2
  %7 label L1
  %8 const 3
  %9 ret %8
  %10 label L2
  %11 meq %3 0x0
  %12 jcc eq L3
  %13 meq %3 0x1
  %14 jcc ne L4
  %15 label L3
  %16 jmp L0
  %17 label L4
  %18 ud2
  %19 label L0
  %20 scope slots 0
  %21 ldv var1 i8
  %22 msubj %21
  %23 mrng %21 0xffffffffffffff80 span 0x7f
  %24 jcc ugt L7
  %25 label L6
  %26 const 18446744073709551615
  %27 ret %26
  %28 label L7
  %29 mrng %21 0x0 span 0x7f
  %30 jcc ugt L9
  %31 label L8
  %32 const 1
  %33 ret %32
  %34 label L9
  %35 label L5
  %36 scope slots 0
  %37 const 0
  %38 ret %37
fn t.main
  %1 const 0
  %2 ret %1
