# Each constant that cannot be computed reports one error; its users stay
# silent.
args: decls main.zr
status: 1
=== file main.zr
enum Color { red, green }
A :: 1 << 127;
B :: u8(300);
C :: 5 / 0;
D :: 1 << 128;
E :: u8(1) + 300;
F :: i32(1) + i64(1);
G :: Color(4294967296);
H :: 18446744073709551616;
I :: A + 1;
J :: -(-1 << 127);
L :: 7 % (2 - 2);
M :: i8(-1) >> -200;
N :: u8(-1);
=== stderr
main.zr:2:8: error: the constant `1 << 127` is too large to compute
main.zr:3:9: error: `300` does not fit in `u8`
main.zr:4:8: error: division by zero in a constant expression
main.zr:5:8: error: the shift count 128 is outside 0 to 127
main.zr:6:14: error: `300` does not fit in `u8`
main.zr:7:13: error: `+` needs operands of the same type, found `i32` and `i64`
main.zr:8:12: error: `4294967296` does not fit in `u32`
main.zr:9:6: error: `18446744073709551616` is too large for any integer type
main.zr:11:6: error: the constant `-(-170141183460469231731687303715884105728)` is too large to compute
main.zr:12:8: error: division by zero in a constant expression
main.zr:13:16: error: `-200` does not fit in `i8`
main.zr:14:9: error: `-1` does not fit in `u8`
