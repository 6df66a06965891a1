# 2^64 does not fit a word.
args: eval t.zr add 18446744073709551616 2
status: 2
=== file t.zr from with_import.zr
=== stderr
zarn: bad argument `18446744073709551616`
