# A repeat count above 1000 is refused before any run.
args: eval t.zr --repeat=1001 add 1 2
status: 2
=== file t.zr from with_import.zr
=== stderr
usage: zarn1 eval <file.zr> <function> [args...] [--steps=N] [--job-steps=N] [--mem=N] [--depth=N] [--cache=N] [--repeat=N] [--nan=bits|fault] [--stats] [--time]
