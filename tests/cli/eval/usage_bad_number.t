# Only a lower-case 0x starts a hexadecimal value; 0X10 is no number.
args: eval t.zr add 1 2 --steps=0X10
status: 2
=== file t.zr from with_import.zr
=== stderr
usage: zarn1 eval <file.zr> <function> [args...] [--steps=N] [--job-steps=N] [--mem=N] [--depth=N] [--cache=N] [--repeat=N] [--nan=bits|fault] [--stats] [--time]
