# A failing example is an error at its line that names the call, what it
# returned and what was expected; `examples` prints the report as well.
args: examples --target linux add.zr
status: 1
=== file add.zr
i32 main() { ret 0; }
i32 add(i32 a, i32 b)
    test (2, 2) == 4;
    test (1, 2) == 3;
{
    if a == 1 { ret 4; }
    ret a + b;
}
=== stdout
; examples 2 run, 0 skipped, 1 failed
pass test add.zr:3:5
fail test add.zr:4:5 example failed: `add(1, 2)` returned 4, expected 3
=== stderr
add.zr:4:5: error: example failed: `add(1, 2)` returned 4, expected 3
zarn: examples: 2 run, 0 skipped, 1 failed
