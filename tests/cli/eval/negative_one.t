# -1 is the all-ones word; results print without sign.
args: eval t.zr id -1
status: 0
=== file t.zr from basic.zr
=== stdout
ok 0xffffffffffffffff
