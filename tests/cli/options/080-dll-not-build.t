# --dll belongs to build and tree.
args: parse --dll a.zr
status: 2
=== stderr
zarn: `--dll` applies to `build` and `tree` only
