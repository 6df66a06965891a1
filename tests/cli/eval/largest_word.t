# 2^64 - 1 in decimal passes; hexadecimal digits of either case.
args: eval t.zr mix 18446744073709551615 0xfFf0
status: 0
=== file t.zr from basic.zr
=== stdout
ok 0xffffffffffff000f
