# --prelude belongs to build and tree.
args: parse --prelude p.zr a.zr
status: 2
=== stderr
zarn: `--prelude` applies to `build` and `tree` only
