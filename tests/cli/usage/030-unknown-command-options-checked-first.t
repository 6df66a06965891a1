# The options of an unknown command are checked before it falls through.
args: help --prelude p.zr
status: 2
=== stderr
zarn: `--prelude` applies to `build` and `tree` only
