# wrap(-1.0, 3.0) = 2.0
args: eval m.zr wrapped
=== file m.zr from math_runtime.zr
=== stdout
ok 0x4000000000000000
