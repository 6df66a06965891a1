# With --tests=all an example that did not run is an error at its line and
# counts as skipped, and the not-run line is left out; a sibling that ran
# is judged as usual.
args: examples --target linux --tests=all --examples-via=interpreter-alone a.zr
status: 1
=== file a.zr
use io;
i32 main() { ret 0; }
i32 shout(i32 n)
    test (1) == 1;
    test (2) == 3;
{
    if n == 1 { io.println("hi"); }
    ret n;
}
=== stdout
; examples 1 run, 1 skipped, 1 failed
skip test a.zr:4:5 the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
fail test a.zr:5:5 example failed: `shout(2)` returned 2, expected 3
=== stderr
a.zr:4:5: error: example of shout not run (--tests=all): the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
a.zr:5:5: error: example failed: `shout(2)` returned 2, expected 3
zarn: examples: 1 run, 1 skipped, 1 failed
