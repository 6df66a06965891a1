# Variable lines: a slice parameter in two registers, an array kept in
# memory, and a loop whose counter and limit stay live to the back edge.
args: ir --alloc t.zr
status: 0
=== file t.zr
i64 total([]i64 xs) {
    [4]i64 a;
    i64 s = 0;
    for i in usz(0)..xs.len { s += xs[i]; }
    a[0] = s;
    ret a[0];
}
=== stdout
fn t.total
  var0 ; rbx ; rsi
  var1 memory
  var2 ; rdi
  var3 ; r12
  var4 ; r14
  %1 param w0
  %2 param w1
  %3 var var1 words 4
  %4 zerov var1 words 4
  %5 const 0 ; r9
  %6 var var2 words 1
  %7 stv var2 %5 i64
  %8 const 0 ; r9
  %9 ldv var0 []i64
  %10 hi ; r12
  %11 len2 %10 ; r13
  %12 rinit %8 %11 var3 var4
  %13 label L0
  %14 rcmp var3 var4
  %15 jcc uge L1
  %16 ldv var0 []i64 ; r9
  %17 hi
  %18 ldv var3 usz ; r13
  %19 none
  %20 load %16 index %18 scale 8 i64 ; r15
  %21 ldv var2 i64 rcx ; r9
  %22 bin + i64 %21 %20 ; r13
  %23 stv var2 %22 i64
  %24 label L3
  %25 rinc var3
  %26 jmp L0
  %27 label L2
  %28 label L1
  %29 scope slots 5
  %30 addrv var1 ; r9
  %31 none
  %32 none
  %33 ldv var2 i64 ; rbx
  %34 store %30 %33 i64
  %35 addrv var1 ; r9
  %36 none
  %37 none
  %38 load %35 i64 ; rbx
  %39 ret %38
  %40 scope slots 0
