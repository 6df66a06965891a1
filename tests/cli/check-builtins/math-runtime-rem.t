# fmod(7.5, 2.0) = 1.5
args: eval m.zr rem
=== file m.zr from math_runtime.zr
=== stdout
ok 0x3ff8000000000000
