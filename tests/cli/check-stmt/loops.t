# The three loop forms: a u8 range to 255 inclusive tests for the last
# value before the increment (it never wraps), an i32 range exits with ge,
# a condition loop branches to its exit, and @max counts every pass and
# traps after the limit. An endless loop without brk ends the function.
args: ir t.zr
status: 0
=== file t.zr
nul upto(u8 a) { for i in a..=255 { } }
i32 sum(i32 a, i32 n) {
  i32 s = 0;
  for i in a..n { s += i; }
  ret s;
}
nul spin(bool c) { for c { } }
nul bounded(u32 k) { for @max(k) { brk; } }
nul forever() { for { } }
=== stdout
fn t.upto
  %1 param w0
  %2 ldv var0 u8
  %3 const 255
  %4 rinit %2 %3 var1 var2
  %5 label L0
  %6 rcmp var1 var2
  %7 jcc ugt L1
  %8 label L3
  %9 rcmp var1 var2
  %10 jcc eq L2
  %11 rinc var1
  %12 jmp L0
  %13 label L2
  %14 label L1
  %15 scope slots 0
  %16 ret
fn t.sum
  %1 param w0
  %2 param w1
  %3 const 0
  %4 var var2 words 1
  %5 stv var2 %3 i32
  %6 ldv var0 i32
  %7 ldv var1 i32
  %8 rinit %6 %7 var3 var4
  %9 label L0
  %10 rcmp var3 var4
  %11 jcc ge L1
  %12 ldv var3 i32
  %13 ldv var2 i32 rcx
  %14 bin + i32 %13 %12
  %15 stv var2 %14 i32
  %16 label L3
  %17 rinc var3
  %18 jmp L0
  %19 label L2
  %20 label L1
  %21 scope slots 1
  %22 ldv var2 i32
  %23 ret %22
  %24 scope slots 0
fn t.spin
  %1 param w0
  %2 label L0
  %3 ldv var0 bool
  %4 brf %3 L1
  %5 label L3
  %6 jmp L0
  %7 label L2
  %8 label L1
  %9 ret
fn t.bounded
  %1 param w0
  %2 const 0
  %3 ldv var0 u32
  %4 rinit %2 %3 var2 var1
  %5 label L0
  %6 rcmp var2 var1
  %7 jcc uge L4
  %8 rinc var2
  %9 jmp L2
  %10 label L3
  %11 jmp L0
  %12 label L4
  %13 ud2 bound
  %14 label L2
  %15 scope slots 0
  %16 ret
fn t.forever
  %1 label L0
  %2 label L3
  %3 jmp L0
  %4 label L2
