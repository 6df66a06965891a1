# With the memo each argument 0 to 20 is entered once (21 calls); the other
# 18 of the 39 calls are hits. Steps: 1 for the run, 1 per entered call's
# argument word (21), 17 ops for each of the 19 calls with n >= 2 and 6 for
# n = 1 and n = 0 (335). Frames 20 (n = 20 down to 1) at the deepest.
args: eval t.zr fib 20 --stats
status: 0
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
u64 fib(u64 n) {
    if n < 2 { ret n; }
    ret fib(n - 1) + fib(n - 2);
}
=== stdout
ok 0x1a6d
steps 357 calls 21 hits 18 depth 20
