# --prelude given twice.
args: build --prelude p.zr --prelude q.zr a.zr
status: 2
=== stderr
zarn: `--prelude` is given twice
