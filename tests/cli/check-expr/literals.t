# Literals take the expected type: negative literals are read whole, floats
# are IEEE patterns from the decimal text, characters are bytes and strings
# are constant data.
args: ir t.zr
status: 0
=== file t.zr
LIMIT :: 300;
nul lits() {
    i8 a = -128;
    f32 b = 0.1;
    f64 c = -0.0;
    f16 d = 65504;
    u8 e = 'z';
    []u8 s = "a\x41\n";
    i16 k = -LIMIT;
    f64 m = LIMIT;
}
=== stdout
fn t.lits
  %1 const 18446744073709551488
  %2 var var0 words 1
  %3 stv var0 %1 i8
  %4 const 1036831949
  %5 var var1 words 1
  %6 stv var1 %4 f32
  %7 const 9223372036854775808
  %8 var var2 words 1
  %9 stv var2 %7 f64
  %10 const 31743
  %11 var var3 words 1
  %12 stv var3 %10 f16
  %13 const 122
  %14 var var4 words 1
  %15 stv var4 %13 u8
  %16 rodata off 0 len 3
  %17 hi
  %18 var var5 words 2
  %19 stv var5 %16 %17 []u8
  %20 const 18446744073709551316
  %21 var var6 words 1
  %22 stv var6 %20 i16
  %23 const 4643985272004935680
  %24 var var7 words 1
  %25 stv var7 %23 f64
  %26 scope slots 0
  %27 ret
