# `bit.crc32c` of a u16: two tables at a multiple of 64 bytes of the
# function's constant data; the low byte is looked up in table 1, the high byte
# in table 0, and the CRC bits the data does not consume (c >> 16) are
# folded in. No complement is applied.
args: ir t.zr
status: 0
=== file t.zr
u32 step(u32 c, u16 x) { ret bit.crc32c(c, x); }
=== stdout
fn t.step
  %1 param w0
  %2 param w1
  %3 ldv var0 u32
  %4 var var2 words 1
  %5 stv var2 %3 u64
  %6 ldv var1 u16
  %7 ldv var2 u64
  %8 bin ^ u64 %6 %7
  %9 var var3 words 1
  %10 stv var3 %8 u64
  %11 ldv var2 u64
  %12 const 16
  %13 bin >> u64 %11 %12
  %14 var var4 words 1
  %15 stv var4 %13 u64
  %16 rodata off 1024 len 1024
  %17 ldv var3 u64
  %18 const 255
  %19 bin & u64 %17 %18
  %20 elem %16 %19 size 4
  %21 load %20 u32
  %22 ldv var4 u64
  %23 bin ^ u64 %21 %22
  %24 stv var4 %23 u64
  %25 rodata off 0 len 1024
  %26 ldv var3 u64
  %27 const 8
  %28 bin >> u64 %26 %27
  %29 const 255
  %30 bin & u64 %28 %29
  %31 elem %25 %30 size 4
  %32 load %31 u32
  %33 ldv var4 u64
  %34 bin ^ u64 %32 %33
  %35 stv var4 %34 u64
  %36 ldv var4 u64
  %37 ret %36
  %38 scope slots 0
