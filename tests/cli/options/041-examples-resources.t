# examples writes no program.
args: examples --resources r.txt a.zr
status: 2
=== stderr
zarn: `examples` writes no program, so `-o` and `--resources` do not apply
