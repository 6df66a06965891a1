# An option word the eval table does not hold is refused; the driver leaves it positional.
args: eval t.zr add 1 2 --verbose
status: 2
=== file t.zr from with_import.zr
=== stderr
usage: zarn1 eval <file.zr> <function> [args...] [--steps=N] [--job-steps=N] [--mem=N] [--depth=N] [--cache=N] [--repeat=N] [--nan=bits|fault] [--stats] [--time]
