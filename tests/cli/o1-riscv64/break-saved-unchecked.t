# Without the check the damaged assignment is emitted as it is: the build
# succeeds.
args: build -O1 --no-inline --target linux-riscv64 --tests=off --break-alloc=7 -o p t.zr
status: 0
=== file t.zr
i64 step(i64 x) { i64 s = 0; i64 k = x; for k > 0 { s += k; k -= 1; } ret s; }
i64 keep(i64 a, i64 b) { i64 p = step(a); i64 q = step(b); ret p * a + q * b; }
i32 main() { ret i32(keep(3, 4) & 0); }
