# A zero result prints one digit.
args: eval t.zr mix 5 5
status: 0
=== file t.zr from basic.zr
=== stdout
ok 0x0
