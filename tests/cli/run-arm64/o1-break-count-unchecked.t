# The same fault without the check builds, and the program still runs: a
# saved count one too high only makes the frame larger (inlining off, so
# that keep saves registers).
args: build -O1 --no-inline --target linux-arm64 --tests=off --break-alloc=10 -o p t.zr
run: sh -c "qemu-aarch64 ./p; echo status $?"
=== file t.zr
i64 twice(i64 x) { ret x + x; }
i64 keep(i64 a, i64 b) { i64 p = twice(a); i64 q = twice(b); ret p * a + q * b; }
i32 main() { ret i32(keep(3, 4) & 63); }
=== stdout
status 50
