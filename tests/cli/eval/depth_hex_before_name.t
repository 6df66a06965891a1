# fib 16 needs 16 frames: a depth written 0x10 allows them, given before the name.
args: eval t.zr --depth=0x10 fib 16 --cache=0
status: 0
=== file t.zr from basic.zr
=== stdout
ok 0x3db
