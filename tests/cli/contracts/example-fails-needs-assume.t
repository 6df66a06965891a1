# A `fails` example needs an `assume` line somewhere in the function,
# even after the example.
args: decls main.zr
status: 1
=== file main.zr
i32 none(i32 n) test (1) fails; { ret n; }
i32 later(i32 n) test (1) fails; assume n > 0; { ret n; }
i32 main() { ret 0; }
=== stderr
main.zr:1:17: error: a `fails` example needs an `assume` to break, and `none` has none
