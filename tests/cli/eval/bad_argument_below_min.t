# -2^63 is the most negative argument; one less is refused.
args: eval t.zr add -9223372036854775809 2
status: 2
=== file t.zr from with_import.zr
=== stderr
zarn: bad argument `-9223372036854775809`
