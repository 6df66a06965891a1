# --results belongs to build.
args: parse --results a.zr
status: 2
=== stderr
zarn: `--results` applies to `build` only
