# With --examples-via=interpreter-alone, examples the interpreter hands on
# (here: a call of the system) are not run, with the reason.
args: examples --target linux --examples-via=interpreter-alone a.zr
=== file a.zr
use io;
i32 main() { ret 0; }
i32 shout(i32 n)
    test (1) == 1;
{
    io.println("hi");
    ret n;
}
=== stdout
; examples 0 run, 1 skipped, 0 failed
skip test a.zr:4:5 the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
=== stderr
zarn: examples not run: the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
