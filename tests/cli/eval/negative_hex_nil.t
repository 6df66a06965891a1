# A minus sign before a 0x number; nil is the word 0.
args: eval t.zr mix -0x10 nil
status: 0
=== file t.zr from basic.zr
=== stdout
ok 0xfffffffffffffff0
