# Arithmetic that is the same on every pass of an innermost loop moves in
# front of its label: y * 8 (with the read of y and its constant) in the
# loop over x. The sum with x stays; so does n * 3, since the body changes
# n through a pointer, and k / d, a division, which could trap if d were 0.
args: ir -O1 --target linux t.zr
status: 0
=== file t.zr
u64 main(u64 d, u64 m) {
    u64 s = 0;
    u64 n = m;
    u64 k = m;
    *u64 p = &n;
    for y in u64(0)..4 {
        for x in u64(0)..8 {
            s += y * 8 + x + n * 3;
            if d != 0 { s += k / d; }
            *p = *p + 1;
        }
    }
    ret s;
}
=== stdout
fn t.main
  %1 param w0
  %2 param w1
  %3 const 0
  %4 var var2 words 1
  %5 stv var2 %3 u64
  %6 ldv var1 u64
  %7 var var3 words 1
  %8 stv var3 %6 u64
  %9 var var4 words 1
  %10 stv var4 %6 u64
  %11 addrv var3
  %12 var var5 words 1
  %13 stv var5 %11 *u64
  %14 const 4
  %15 rinit %3 %14 var6 var7
  %16 label L0
  %17 rcmp var6 var7
  %18 jcc uge L1
  %19 const 0
  %20 const 8
  %21 rinit %19 %20 var8 var9
  %22 ldv var6 u64
  %23 const 8
  %24 bin * u64 %22 %23
  %25 label L5
  %26 rcmp var8 var9
  %27 jcc uge L6
  %28 ldv var8 u64
  %29 bin + u64 %24 %28
  %30 ldv var3 u64
  %31 const 3
  %32 bin * u64 %30 %31
  %33 bin + u64 %29 %32
  %34 ldv var2 u64 rcx
  %35 bin + u64 %34 %33
  %36 stv var2 %35 u64
  %37 ldv var0 u64
  %38 const 0
  %39 cmp ne %37 %38
  %40 brf %39 L10
  %41 ldv var4 u64
  %42 ldv var0 u64
  %43 bin / u64 %41 %42
  %44 ldv var2 u64 rcx
  %45 bin + u64 %44 %43
  %46 stv var2 %45 u64
  %47 label L10
  %48 ldv var5 *u64
  %49 load %48 u64
  %50 const 1
  %51 bin + u64 %49 %50
  %52 store %48 %51 u64
  %53 label L8
  %54 rinc var8
  %55 jmp L5
  %56 label L7
  %57 label L6
  %58 scope slots 6
  %59 label L3
  %60 rinc var6
  %61 jmp L0
  %62 label L2
  %63 label L1
  %64 scope slots 4
  %65 ldv var2 u64
  %66 ret %65
  %67 scope slots 0
