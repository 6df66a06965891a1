# A depth of 2^32 does not fit the limit's 32 bits: refused.
args: eval t.zr add 1 2 --depth=4294967296
status: 2
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
@lib("kernel32") ext i64 outside(i64 a);
=== stderr
usage: zarn1 eval <file.zr> <function> [args...] [--steps=N] [--job-steps=N] [--mem=N] [--depth=N] [--cache=N] [--repeat=N] [--nan=bits|fault] [--stats] [--time]
