# fma(0.1, 10.0, -1.0) = 2^-54, one rounding (unfused gives 0)
args: eval m.zr fused
=== file m.zr from math_runtime.zr
=== stdout
ok 0x3c90000000000000
