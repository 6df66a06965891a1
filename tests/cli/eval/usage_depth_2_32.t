# A depth of 2^32 does not fit the limit's 32 bits: refused.
args: eval t.zr add 1 2 --depth=4294967296
status: 2
=== file t.zr from with_import.zr
=== stderr
usage: zarn1 eval <file.zr> <function> [args...] [--steps=N] [--job-steps=N] [--mem=N] [--depth=N] [--cache=N] [--repeat=N] [--nan=bits|fault] [--stats] [--time]
