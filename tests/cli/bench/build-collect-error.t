# A program whose collection reports an error ends bench-build with the
# collect phase's status after its diagnostics; no line is printed.
args: bench-build main.zr 3
status: 1
=== file main.zr
i32 twice(i32 a, i32 a) { ret a; }
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: parameter `a` is declared twice
