# wrap(5.0, -3.0) = -1.0, the divisor's sign
args: eval m.zr wrapped_neg
=== file m.zr from math_runtime.zr
=== stdout
ok 0xbff0000000000000
