# A minus sign alone is no number.
args: eval t.zr f 1 -
status: 2
=== file t.zr
i64 f() { ret 0; }
=== stderr
zarn: bad argument `-`
