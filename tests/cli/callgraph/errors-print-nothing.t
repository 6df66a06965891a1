# A program with errors prints its diagnostics and no listing.
args: callgraph main.zr
status: 1
=== file main.zr
i32 twice(i32 a, i32 a) { ret a; }
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: parameter `a` is declared twice
