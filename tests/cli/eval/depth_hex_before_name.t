# fib 16 needs 16 frames: a depth written 0x10 allows them, given before the name.
args: eval t.zr --depth=0x10 fib 16 --cache=0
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
ok 0x3db
