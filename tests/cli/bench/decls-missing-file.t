# A root file that cannot be opened ends the benchmark with status 2.
args: bench-decls nothere.zr 2
status: 2
=== stderr
zarn: nothere.zr: No such file or directory (os error 2)
