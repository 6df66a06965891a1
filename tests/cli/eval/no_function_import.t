# Imported functions have no body to run and are not found.
args: eval t.zr outside 1
status: 2
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
@lib("kernel32") ext i64 outside(i64 a);
=== stderr
zarn: no function `outside`
