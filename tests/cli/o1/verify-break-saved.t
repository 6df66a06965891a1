# Values live across calls sit in callee-saved registers; the fault that
# drops one of them from the saved set is caught by the allocation check,
# once for each function that keeps a value in a callee-saved register.
args: build -O1 --target linux --tests=off --verify-alloc --break-alloc=7 -o p t.zr
status: 1
=== file t.zr
i64 step(i64 x) { i64 s = 0; i64 k = x; for k > 0 { s += k; k -= 1; } ret s; }
i64 keep(i64 a, i64 b) { i64 p = step(a); i64 q = step(b); ret p * a + q * b; }
i32 main() { ret i32(keep(3, 4) & 0); }
=== stderr
t.zr:1:5: error: internal error: the register assignment of this function failed its check
t.zr:2:5: error: internal error: the register assignment of this function failed its check
