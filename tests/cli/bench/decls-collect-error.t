# A program whose collection reports an error ends the benchmark with the
# collect phase's status after its diagnostics; nothing is timed or printed.
args: bench-decls main.zr 3
status: 1
=== file main.zr
i32 twice(i32 a, i32 a) { ret a; }
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: parameter `a` is declared twice
