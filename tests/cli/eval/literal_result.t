# A string literal returned whole: two hexadecimal digits per byte.
args: eval t.zr greet
status: 0
=== file t.zr from basic.zr
=== stdout
ok bytes 68656c6c6f
