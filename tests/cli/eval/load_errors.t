# A program that does not load never reaches the interpreter: the load
# phase prints its diagnostics and its status is the command's.
args: eval t.zr f
status: 1
=== file t.zr
i64 f() { ret 0 }
=== stderr
t.zr:1:17: error: expected `;`, found `}`
