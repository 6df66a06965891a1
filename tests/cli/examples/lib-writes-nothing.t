# `examples --lib` runs the library's examples and stops there: no object
# is written.
args: examples --lib t.zr
files-after: t.zr
status: 0
=== file t.zr
ext i32 twice(i32 x)
    test (4) == 8;
{
    ret x * 2;
}
=== stdout
; examples 1 run, 0 skipped, 0 failed
pass test t.zr:2:5
=== stderr
zarn: examples: 1 run, 0 skipped, 0 failed
