# A `wr` or `out` parameter refuses every example before the argument
# count is looked at.
args: decls main.zr
status: 1
=== file main.zr
i32 f(wr i32 n) test (1, 2) == 1; { ret 0; }
nul g(out i32 n) test () fails; { n = 0; }
i32 main() { ret 0; }
=== stderr
main.zr:1:17: error: examples are for functions without `wr` or `out` parameters
main.zr:2:18: error: examples are for functions without `wr` or `out` parameters
