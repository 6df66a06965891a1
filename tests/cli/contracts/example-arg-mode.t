# Example arguments are plain values.
args: decls main.zr
status: 1
=== file main.zr
i32 f(i32 n) test (wr n) == 1; { ret n; }
i32 main() { ret 0; }
=== stderr
main.zr:1:14: error: an example argument takes no access mode
