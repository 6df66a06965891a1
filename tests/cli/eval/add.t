# The sum of two words.
args: eval t.zr add 2 3
status: 0
=== file t.zr from basic.zr
=== stdout
ok 0x5
