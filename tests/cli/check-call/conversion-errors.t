# Refused conversions, `cast` and `slice` calls.
args: build --target linux t.zr
status: 1
=== file t.zr
enum Color { red, green }
u8 count(u32 a, u32 b) { ret u8(a, b); }
u8 slice_to_int([]u8 s) { ret u8(s); }
Color from_bool(bool b) { ret Color(b); }
u32 cast_to_int(*u8 p) { ret cast(p); }
usz cast_usz(usz a) { ret cast(a); }
*u8 cast_int(u8 a) { ret cast(a); }
[]u8 slice_count(*u8 p) { ret slice(p); }
[]u8 slice_int(u8 a) { ret slice(a, 1); }
[]u8 slice_length(*u8 p, i32 n) { ret slice(p, n); }
i32 main() { ret 0; }
=== stderr
t.zr:2:32: error: a conversion to `u8` takes one value
t.zr:3:34: error: cannot convert `[]u8` to `u8`
t.zr:4:37: error: cannot convert `bool` to `Color`
t.zr:5:34: error: `cast` gives a pointer or a `usz`, but `u32` is expected here
t.zr:6:32: error: `cast` cannot convert `usz` to `usz`; it converts between pointer types, and between a pointer and `usz`
t.zr:7:31: error: `cast` cannot convert `u8` to `*u8`; it converts between pointer types, and between a pointer and `usz`
t.zr:8:36: error: `slice` takes a pointer and a length
t.zr:9:34: error: `slice` needs a pointer, found `u8`
t.zr:10:48: error: a length must be a `usz`, found `i32`; write `usz(x)`
