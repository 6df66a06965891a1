# A saved count one too high fails the allocation check of every -O1
# function, with or without saved registers.
args: build -O1 --target linux-arm64 --tests=off --verify-alloc --break-alloc=10 -o p t.zr
status: 1
=== file t.zr
i64 twice(i64 x) { ret x + x; }
i64 keep(i64 a, i64 b) { i64 p = twice(a); i64 q = twice(b); ret p * a + q * b; }
i32 main() { ret i32(keep(3, 4) & 0); }
=== stderr
t.zr:1:5: error: internal error: the register assignment of this function failed its check
t.zr:2:5: error: internal error: the register assignment of this function failed its check
t.zr:3:5: error: internal error: the register assignment of this function failed its check
