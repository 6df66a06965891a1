# `assume` lines are judged by the examples: satisfied by a `test`, broken
# by a `fails`; an example whose arguments break one is reported at the
# example with the condition's text (its note left out).
args: examples --target linux a.zr
status: 1
=== file a.zr
i32 main() { ret 0; }
i32 half(i32 n)
    assume n % 2 == 0, "even only";
    assume n >= 0;
    test (4) == 2;
    test (3) fails;
    test (-2) fails;
    test (-4) == -2;
{
    ret n / 2;
}
=== stdout
; examples 4 run, 0 skipped, 1 failed
pass assume a.zr:3:5 satisfied by 2, broken by 1
pass assume a.zr:4:5 satisfied by 1, broken by 1
pass test a.zr:5:5
pass fails a.zr:6:5
pass fails a.zr:7:5
fail test a.zr:8:5 the arguments of this example break the `assume` n >= 0
=== stderr
a.zr:8:5: error: the arguments of this example break the `assume` n >= 0
zarn: examples: 4 run, 0 skipped, 1 failed
