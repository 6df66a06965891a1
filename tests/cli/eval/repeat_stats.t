# Three runs on one machine: the first takes 7 steps (1 + 2 argument words +
# 4 ops); the memo answers the other two in one step without a frame.
args: eval t.zr add 2 3 --repeat=3 --stats
status: 0
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
u64 fib(u64 n) {
    if n < 2 { ret n; }
    ret fib(n - 1) + fib(n - 2);
}
=== stdout
ok 0x5
steps 7 calls 1 hits 0 depth 1
ok 0x5
steps 1 calls 0 hits 1 depth 0
ok 0x5
steps 1 calls 0 hits 1 depth 0
