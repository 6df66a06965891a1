# -2^63 written out is the lowest argument; true is 1.
args: eval t.zr mix -9223372036854775808 true
status: 0
=== file t.zr from basic.zr
=== stdout
ok 0x8000000000000001
