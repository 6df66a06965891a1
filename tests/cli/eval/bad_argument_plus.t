# A plus sign is no part of a number.
args: eval t.zr add +1 2
status: 2
=== file t.zr from with_import.zr
=== stderr
zarn: bad argument `+1`
