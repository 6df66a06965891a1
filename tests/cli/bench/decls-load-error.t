# A parse error ends the benchmark after the load phase.
args: bench-decls main.zr 2
status: 1
=== file main.zr
i32 main() { ret 0 }
=== stderr
main.zr:1:20: error: expected `;`, found `}`
