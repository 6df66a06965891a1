# The run count is read as a count.
args: bench-parse a.zr 1e3
status: 2
=== stderr
usage: zarn1 bench-parse <file.zr> <runs>
