# Examples of every module that takes part run, numbered in file order;
# each verdict is reported in its own module.
args: examples --target linux main.zr
status: 1
=== file main.zr
use util;
i32 main() { ret util.dbl(2); }
i32 inc(i32 x)
    test (1) == 2;
{
    ret x + 1;
}
=== file util.zr
pub i32 dbl(i32 x)
    test (2) == 4;
    test (3) == 7;
{
    ret x * 2;
}
pub bool odd(i32 x)
    test (3) == true;
    test (4) == true;
{
    ret x % 2 == 1;
}
=== stdout
; examples 5 run, 0 skipped, 2 failed
pass test main.zr:4:5
pass test util.zr:2:5
fail test util.zr:3:5 example failed: `dbl(3)` returned 6, expected 7
pass test util.zr:8:5
fail test util.zr:9:5 example failed: `odd(4)` returned false, expected true
=== stderr
util.zr:3:5: error: example failed: `dbl(3)` returned 6, expected 7
util.zr:9:5: error: example failed: `odd(4)` returned false, expected true
zarn: examples: 5 run, 0 skipped, 2 failed
