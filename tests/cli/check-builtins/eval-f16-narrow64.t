# f64 -> f16 rounds once: 1 + 2^-11 + 2^-40 lies just above the halfway
# point between 1 and the next f16, so it rounds up to 0x3C01; going
# through f32 first would land exactly on the tie and give 0x3C00.
args: eval t.zr narrow 0x3FF0020000001000
status: 0
=== file t.zr
f16 narrow(f64 x) { ret f16(x); }
=== stdout
ok 0x3c01
