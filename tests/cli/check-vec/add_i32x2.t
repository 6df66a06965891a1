# `a + b` on two 8-byte vectors is never native: the result temporary (four
# slots) comes first, each operand's address is re-made per element, and
# element 1 adds 4 to each of the three addresses.
args: ir t.zr
status: 0
=== file t.zr
nul f() {
    i32x2 a;
    i32x2 b;
    i32x2 c = a + b;
}
=== stdout
fn t.f
  %1 var var0 words 1
  %2 zerov var0 words 1
  %3 var var1 words 1
  %4 zerov var1 words 1
  %5 var var2 words 4
  %6 addrv var2
  %7 addrv var0
  %8 load %7 i32
  %9 addrv var1
  %10 load %9 i32
  %11 bin + i32 %8 %10
  %12 store %6 %11 i32
  %13 addrv var2
  %14 addi %13 4
  %15 addrv var0
  %16 addi %15 4
  %17 load %16 i32
  %18 addrv var1
  %19 addi %18 4
  %20 load %19 i32
  %21 bin + i32 %17 %20
  %22 store %14 %21 i32
  %23 addrv var2
  %24 var var3 words 1
  %25 copyv %23 var3 size 8
  %26 scope slots 0
  %27 ret
