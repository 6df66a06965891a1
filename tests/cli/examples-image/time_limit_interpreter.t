# The same example in the interpreter ends with its step budget; the test
# time limit plays no part there, and the next example still runs.
args: examples --target linux --test-timeout=500 a.zr
status: 1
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
; examples 1 run, 0 skipped, 1 failed
stop test a.zr:3:5 example of spin did not finish within 100,000,000 steps, 100,000 nested calls or 256 MiB
pass test a.zr:12:5
=== stderr
a.zr:3:5: error: example of spin did not finish within 100,000,000 steps, 100,000 nested calls or 256 MiB
zarn: examples: 1 run, 0 skipped, 1 failed
