# Widening a signalling f16 NaN gives a quiet f32 NaN that keeps the
# payload above the quiet bit.
args: eval t.zr widen 0x7C01 --nan=bits
status: 0
=== file t.zr
f32 widen(f16 h) { ret f32(h); }
=== stdout
ok 0x7fc02000
