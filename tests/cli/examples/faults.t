# Examples that fault in the interpreter stop with the fault's words; a
# loop that never ends stops at the interpreter's budget.
args: examples --target linux a.zr
status: 1
=== file a.zr
i32 main() { ret 0; }
i32 div(i32 a, i32 b)
    test (1, 0) == 0;
{
    ret a / b;
}
i32 spin(i32 n)
    test (1) == 1;
{
    u64 k = 0;
    for n > 0 { k += 1; }
    ret n;
}
=== stdout
; examples 0 run, 0 skipped, 2 failed
stop test a.zr:3:5 example of div faulted: division by zero
stop test a.zr:8:5 example of spin did not finish within 100,000,000 steps, 100,000 nested calls or 256 MiB
=== stderr
a.zr:3:5: error: example of div faulted: division by zero
a.zr:8:5: error: example of spin did not finish within 100,000,000 steps, 100,000 nested calls or 256 MiB
zarn: examples: 0 run, 0 skipped, 2 failed
