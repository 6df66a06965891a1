# --coverage belongs to build.
args: examples --coverage a.zr
status: 2
=== stderr
zarn: `--coverage` applies to `build` only
