# && and || branch around their right operand (scbr) and meet in a join
# whose aux is the fall-through value and whose imm is the branch value; !
# on a bool is not1; an u8 widens to u32 without any op.
args: ir t.zr
status: 0
=== file t.zr
bool main(i32 a, i32 b) {
    u8 small = 200;
    u32 wide = small;
    bool ok = a < b && wide != 0;
    ret !ok || b >= 10;
}
=== stdout
fn t.main
  %1 param w0
  %2 param w1
  %3 const 200
  %4 var var2 words 1
  %5 stv var2 %3 u8
  %6 ldv var2 u8
  %7 var var3 words 1
  %8 stv var3 %6 u32
  %9 ldv var0 i32
  %10 ldv var1 i32
  %11 cmp lt %9 %10
  %12 scbr %11 and L0
  %13 ldv var3 u32
  %14 const 0
  %15 cmp ne %13 %14
  %16 label L0
  %17 join %15 %11
  %18 var var4 words 1
  %19 stv var4 %17 bool
  %20 ldv var4 bool
  %21 not1 %20
  %22 scbr %21 or L1
  %23 ldv var1 i32
  %24 const 10
  %25 cmp ge %23 %24
  %26 label L1
  %27 join %25 %21
  %28 ret %27
  %29 scope slots 0
