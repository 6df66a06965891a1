# The fault that drops a register from the saved set is caught once for
# each function that keeps a value in a callee-saved register (keep, with
# inlining off); twice and main keep theirs in caller-saved ones and pass.
args: build -O1 --no-inline --target linux-arm64 --tests=off --verify-alloc --break-alloc=7 -o p t.zr
status: 1
=== file t.zr
i64 twice(i64 x) { ret x + x; }
i64 keep(i64 a, i64 b) { i64 p = twice(a); i64 q = twice(b); ret p * a + q * b; }
i32 main() { ret i32(keep(3, 4) & 0); }
=== stderr
t.zr:2:5: error: internal error: the register assignment of this function failed its check
