# `fails` examples need no result; `==` examples need an integer, float,
# bool or enum result.
args: decls main.zr
status: 1
=== file main.zr
enum E { a, b }
nul nothing(i32 n) assume n > 0; test (1) fails; { }
[]u8 bytes(i32 n) assume n > 0; test (1) fails; { ret nil; }
nul nothing_eq(i32 n) assume n > 0; test (1) == 2; { }
[]u8 bytes_eq(i32 n) assume n > 0; test (1) == 2; { ret nil; }
E variant(i32 n) test (1) == E.a; { ret E.a; }
bool flag(i32 n) test (1) == true; { ret true; }
f32 real(f32 x) test (1.5) == 1.5; { ret x; }
i32 main() { ret 0; }
=== stderr
main.zr:4:37: error: an example needs a function that returns a value
main.zr:5:36: error: an example result must be an integer, a float, a `bool` or an enum
