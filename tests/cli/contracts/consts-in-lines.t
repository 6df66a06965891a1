# Constant arithmetic in contract lines is checked with the kinds of the
# parameters and of the result.
args: decls main.zr
status: 1
=== file main.zr
i32 divide(i32 n) test (1 / 0) == 1; { ret n; }
f64 overflow(f64 x) test (1.0) == 1.0e308 * 10.0; { ret x; }
i32 remainder(i32 n) assume n % 0 == 1; { ret n; }
f32 narrow(f32 x) test (1.0e38 * 10.0) == 1.0; { ret x; }
f64 wide(f64 x) test (1.0e38 * 10.0) == 1.0e39; { ret x; }
i32 main() { ret 0; }
=== stderr
main.zr:1:27: error: division by a constant zero
main.zr:2:43: error: the result of this constant operation is infinite
main.zr:3:31: error: remainder by a constant zero
main.zr:4:32: error: the result of this constant operation is infinite
