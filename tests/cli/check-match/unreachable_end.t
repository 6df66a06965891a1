# Every arm and the else end in ret: the match's end cannot be reached, so a
# function with a result needs no ret after it. Typed and untyped named
# constants are patterns; a nested match keeps its own patterns.
args: ir t.zr
status: 0
=== file t.zr
K :: -7;
T :: i32(-9);
i32 sign(i32 v) {
    match v {
        0 { match v { 0 { ret 5; } else { } } ret 0; }
        K, T { ret 2; }
        1..=2147483647 { ret 1; }
        else { ret -1; }
    }
}
i32 main() { ret 0; }
=== stdout
fn t.sign
  %1 param w0
  %2 ldv var0 i32
  %3 msubj %2
  %4 meq %2 0x0
  %5 jcc ne L2
  %6 label L1
  %7 ldv var0 i32
  %8 msubj %7
  %9 meq %7 0x0
  %10 jcc ne L5
  %11 label L4
  %12 const 5
  %13 ret %12
  %14 label L5
  %15 label L3
  %16 scope slots 1
  %17 const 0
  %18 ret %17
  %19 label L2
  %20 meq %2 0xfffffffffffffff9
  %21 jcc eq L6
  %22 meq %2 0xfffffffffffffff7
  %23 jcc ne L7
  %24 label L6
  %25 const 2
  %26 ret %25
  %27 label L7
  %28 mrng %2 0x1 span 0x7ffffffe
  %29 jcc ugt L9
  %30 label L8
  %31 const 1
  %32 ret %31
  %33 label L9
  %34 const 18446744073709551615
  %35 ret %34
  %36 label L0
  %37 scope slots 0
fn t.main
  %1 const 0
  %2 ret %1
