# Examples pass exactly the declared parameters; the hidden `@max`
# depth does not count.
args: decls main.zr
status: 1
=== file main.zr
i32 one(i32 n) test (1, 2) == 1; { ret n; }
i32 two(i32 a, i32 b) test () == 1; { ret a; }
i32 three(i32 a, i32 b, i32 c) test (1) == 1; { ret a; }
@max(3) i32 bounded(i32 n) test (1) == 1; { ret bounded(n); }
i32 main() { ret 0; }
=== stderr
main.zr:1:16: error: example gives 2 arguments, but `one` takes 1
main.zr:2:23: error: example gives 0 arguments, but `two` takes 2
main.zr:3:32: error: example gives 1 argument, but `three` takes 3
