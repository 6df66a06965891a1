# Constant arguments of float conversions and of float.from_bits32/64 are
# tested before the call is checked; calls of program functions and integer
# conversions are not such calls.
args: build --target linux t.zr
status: 1
=== file t.zr
use float;
D :: 1.0e300;
f32 narrow() { ret f32(f64(D)); }
f32 bits() { ret float.from_bits32(0x7f800000); }
f32 fine() { ret f32(f64(2.5)) + float.from_bits32(0x3f800000); }
u32 g(u32 v) { ret v; }
u32 call() { ret g(u32(7)); }
f64 wide() { ret float.from_bits64(0x7ff0000000000000); }
i32 main() { ret 0; }
=== stderr
t.zr:3:23: error: this constant does not fit in `f32`
t.zr:4:36: error: these bits make an infinity or a NaN, which a program cannot contain
t.zr:8:36: error: these bits make an infinity or a NaN, which a program cannot contain
