# examples writes no program; checked before the other rules.
args: examples -o out.exe --lib --dll a.zr
status: 2
=== stderr
zarn: `examples` writes no program, so `-o` and `--resources` do not apply
