# fmod of f32 -7.5 by 2.0 = -1.5
args: eval m.zr rem32
=== file m.zr from math_runtime.zr
=== stdout
ok 0xbfc00000
