# Integer arithmetic, a comparison, if/else and compound assignment: the
# function's header and one line per op. `%=` reloads the variable after
# its right side with the keep-previous mark (rcx).
args: ir t.zr
status: 0
=== file t.zr
i32 main() {
    i32 a = 7;
    i32 b = a * 3 - 2;
    if a < b {
        b = b / 2;
    } else {
        b %= 3;
    }
    ret b;
}
=== stdout
fn t.main
  %1 const 7
  %2 var var0 words 1
  %3 stv var0 %1 i32
  %4 ldv var0 i32
  %5 const 3
  %6 bin * i32 %4 %5
  %7 const 2
  %8 bin - i32 %6 %7
  %9 var var1 words 1
  %10 stv var1 %8 i32
  %11 ldv var0 i32
  %12 ldv var1 i32
  %13 cmp lt %11 %12
  %14 brf %13 L0
  %15 ldv var1 i32
  %16 const 2
  %17 bin / i32 %15 %16
  %18 stv var1 %17 i32
  %19 jmp L1
  %20 label L0
  %21 const 3
  %22 ldv var1 i32 rcx
  %23 bin % i32 %22 %21
  %24 stv var1 %23 i32
  %25 label L1
  %26 ldv var1 i32
  %27 ret %26
  %28 scope slots 0
