# Without `main` only that is said; what the bodies reported is not printed.
args: ends t.zr
status: 1
=== file t.zr
nul f() { u32 x = true; }
=== stderr
t.zr: error: the program has no `main` function
