# A name no function bears.
args: eval t.zr sub 1 2
status: 2
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
@lib("kernel32") ext i64 outside(i64 a);
=== stderr
zarn: no function `sub`
