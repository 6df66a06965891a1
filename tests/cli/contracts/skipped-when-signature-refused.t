# A function whose signature was refused gets no contract-line
# diagnostics.
args: decls main.zr
status: 1
=== file main.zr
i32 f(i32 n, i32 n) test (1) fails; { ret n; }
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: parameter `n` is declared twice
