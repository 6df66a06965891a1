# A row read is gathered into the temporary reserved when the row was
# formed (its `var` sized only now, then zeroed): per leaf the record
# offset in the temporary, and the column element base + row x size +
# column offset (the `f64` column starts after four `i32`s, at 16). A row
# write scatters the record's leaves back; its own reserved temporary
# stays at no words. Every use of the row index is a fresh `addi 0`.
args: ir t.zr
status: 0
=== file t.zr
rec R { i32 a; f64 b; }
nul f(wr soa [4]R s, usz i) {
    R r = s[i];
    s[i] = r;
}
=== stdout
fn t.f
  %1 param w0
  %2 param w1
  %3 ldv var0 soa [4]t.R
  %4 var var2 words 2
  %5 ldv var1 usz
  %6 zerov var2 words 2
  %7 addrv var2
  %8 addi %5 0
  %9 elem %3 %8 size 4
  %10 load %9 i32
  %11 store %7 %10 i32
  %12 addrv var2
  %13 addi %12 8
  %14 addi %5 0
  %15 elem %3 %14 size 8
  %16 addi %15 16
  %17 load %16 f64
  %18 store %13 %17 f64
  %19 addrv var2
  %20 var var3 words 2
  %21 copyv %19 var3 size 16
  %22 ldv var0 soa [4]t.R
  %23 var var4 words 0
  %24 ldv var1 usz
  %25 addrv var3
  %26 addi %24 0
  %27 elem %22 %26 size 4
  %28 addi %25 0
  %29 load %28 i32
  %30 store %27 %29 i32
  %31 addi %24 0
  %32 elem %22 %31 size 8
  %33 addi %32 16
  %34 addi %25 0
  %35 addi %34 8
  %36 load %35 f64
  %37 store %33 %36 f64
  %38 scope slots 0
  %39 ret
