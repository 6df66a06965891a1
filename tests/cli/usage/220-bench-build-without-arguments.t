# bench-build needs a file and a run count.
args: bench-build
status: 2
=== stderr
usage: zarn1 bench-build <file.zr> <runs>
