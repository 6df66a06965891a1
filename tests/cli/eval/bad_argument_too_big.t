# 2^64 does not fit a word.
args: eval t.zr add 18446744073709551616 2
status: 2
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
@lib("kernel32") ext i64 outside(i64 a);
=== stderr
zarn: bad argument `18446744073709551616`
