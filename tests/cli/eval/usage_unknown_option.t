# An option word the eval table does not hold is refused; the driver leaves it positional.
args: eval t.zr add 1 2 --verbose
status: 2
=== file t.zr
i64 add(i64 a, i64 b) { ret a + b; }
@lib("kernel32") ext i64 outside(i64 a);
=== stderr
usage: zarn1 eval <file.zr> <function> [args...] [--steps=N] [--job-steps=N] [--mem=N] [--depth=N] [--cache=N] [--repeat=N] [--nan=bits|fault] [--stats] [--time]
