# An example whose function calls another with arguments that break that
# function's `assume` stops through the generated check, the check's
# message being the reason.
args: examples --target linux s.zr
status: 1
=== file s.zr
i32 main() { ret 0; }
i32 pos(i32 x)
    assume x > 0;
    test (2) == 2;
    test (-1) fails;
{
    ret x;
}
i32 outer(i32 y)
    test (0) == 0;
{
    ret pos(y);
}
=== stdout
; examples 2 run, 0 skipped, 1 failed
pass assume s.zr:3:5 satisfied by 1, broken by 1
pass test s.zr:4:5
pass fails s.zr:5:5
stop test s.zr:10:5 example of outer stopped: s.zr:3:5: assume failed in pos: x > 0
=== stderr
s.zr:10:5: error: example of outer stopped: s.zr:3:5: assume failed in pos: x > 0
zarn: examples: 2 run, 0 skipped, 1 failed
