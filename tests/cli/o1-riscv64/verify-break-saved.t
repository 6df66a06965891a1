# Fault 7 drops a register the function saves from the saved set: with the
# allocation check, every -O1 function that keeps a value across a call is
# reported and nothing is written.
args: build -O1 --no-inline --target linux-riscv64 --tests=off --verify-alloc --break-alloc=7 -o p t.zr
status: 1
=== file t.zr
i64 step(i64 x) { i64 s = 0; i64 k = x; for k > 0 { s += k; k -= 1; } ret s; }
i64 keep(i64 a, i64 b) { i64 p = step(a); i64 q = step(b); ret p * a + q * b; }
i32 main() { ret i32(keep(3, 4) & 0); }
=== stderr
t.zr:2:5: error: internal error: the register assignment of this function failed its check
