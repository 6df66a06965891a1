# A example that never ends is stopped at the time limit, in the fast run
# and again in the slow one; the whole step takes about a second and leaves
# no process behind. The example after it never started.
args: examples --target linux --examples-via=image --test-timeout=500 a.zr
status: 1
time-limit: 4
processes-left: none
=== file a.zr
i32 main() { ret 0; }
i32 spin(i32 n)
    test (1) == 1;
{
    i32 y = n;
    for y > 0 {
        y = y + 0;
    }
    ret y;
}
i32 twice(i32 n)
    test (2) == 4;
{
    ret n * 2;
}
=== stdout
; examples 0 run, 1 skipped, 1 failed
stop test a.zr:3:5 this example did not finish: the test image was stopped after the time limit
skip test a.zr:12:5 an earlier example stopped the test image
=== stderr
a.zr:3:5: error: this example did not finish: the test image was stopped after the time limit
zarn: examples: 0 run, 0 skipped, 1 failed
