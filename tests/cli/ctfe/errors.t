# A build that ends with errors writes no report.
args: build -O1 --ctfe-report --target linux -o p a.zr
status: 1
=== file a.zr
u64 fib(u64 n) { if n < 2 { ret n; } ret fib(n - 1) + fib(n - 2); }
u64 one() { ret fib(10); }
nul main() { u32 x = true; }
=== stderr
a.zr:3:22: error: expected `u32`, found `bool`
