# The benchmarks' own usage lines come after the option checks.
args: bench-lex --results a.zr 0
status: 2
=== stderr
zarn: `--results` applies to `build` only
