# A repeat count below 1 is refused: the usage line, status 2, and no run.
args: eval t.zr add 1 2 --repeat=0
status: 2
=== file t.zr from with_import.zr
=== stderr
usage: zarn1 eval <file.zr> <function> [args...] [--steps=N] [--job-steps=N] [--mem=N] [--depth=N] [--cache=N] [--repeat=N] [--nan=bits|fault] [--stats] [--time]
