# -2^63 is the most negative argument; one less is refused.
args: eval t.zr add -9223372036854775809 2
status: 2
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
@lib("kernel32") ext i64 outside(i64 a);
=== stderr
zarn: bad argument `-9223372036854775809`
