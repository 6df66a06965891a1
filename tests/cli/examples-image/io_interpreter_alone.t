# The same program with the test image left out: the examples that call
# `io` are not run, with the reason; the one the interpreter can run does.
args: examples --target linux --examples-via=interpreter-alone a.zr
status: 0
=== file a.zr
use io;
i32 main() { ret 0; }
i32 shout(i32 n)
    test (1) == 2;
    test (2) == 5;
{
    io.print("said\n");
    ret n * 2;
}
i32 twice(i32 n)
    test (3) == 6;
{
    ret n * 2;
}
=== stdout
; examples 1 run, 2 skipped, 0 failed
skip test a.zr:4:5 the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
skip test a.zr:5:5 the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
pass test a.zr:11:5
=== stderr
zarn: 2 examples not run: the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
zarn: examples: 1 run, 2 skipped, 0 failed
