# The module name is the file's base name without .zr.
args: eval t.zr t.zr.add 1 2
status: 2
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
@lib("kernel32") ext i64 outside(i64 a);
=== stderr
zarn: no function `t.zr.add`
