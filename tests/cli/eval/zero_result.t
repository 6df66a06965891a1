# A zero result prints one digit.
args: eval t.zr mix 5 5
status: 0
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
u64 fib(u64 n) {
    if n < 2 { ret n; }
    ret fib(n - 1) + fib(n - 2);
}
i64 div(i64 a, i64 b) { ret a / b; }
[]u8 name([]u8 s) { ret s; }
[]u8 greet() { ret "hello"; }
[]u8 nothing() { ret ""; }
u64 mix(u64 a, u64 b) { ret a ^ b; }
i64 id(i64 x) { ret x; }
=== stdout
ok 0x0
