# A failed float example prints each value as its shortest text and its
# bit pattern with the format's width.
args: examples --target linux a.zr
status: 1
=== file a.zr
i32 main() { ret 0; }
f32 third(f32 x)
    test (1.0) == 0.25;
{
    ret x / 3.0;
}
=== stdout
; examples 1 run, 0 skipped, 1 failed
fail test a.zr:3:5 example failed: `third(1.0)` returned 0.33333334 (0x3eaaaaab), expected 0.25 (0x3e800000)
=== stderr
a.zr:3:5: error: example failed: `third(1.0)` returned 0.33333334 (0x3eaaaaab), expected 0.25 (0x3e800000)
zarn: examples: 1 run, 0 skipped, 1 failed
