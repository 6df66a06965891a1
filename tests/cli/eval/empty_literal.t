# An empty literal: nothing after the blank.
args: eval t.zr nothing
status: 0
=== file t.zr from basic.zr
=== stdout
ok bytes 
