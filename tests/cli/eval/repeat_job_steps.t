# The job steps of the machine run out in the third run (7 + 7 of 15 used):
# the status follows the last run.
args: eval t.zr --job-steps=15 --cache=0 add 2 3 --repeat=3
status: 1
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
u64 fib(u64 n) {
    if n < 2 { ret n; }
    ret fib(n - 1) + fib(n - 2);
}
=== stdout
ok 0x5
ok 0x5
fault budget
