# An `assume` no example satisfies and no `fails` example breaks gets both
# findings; a `fails` example that breaks nothing fails.
args: examples --target linux a.zr
status: 1
=== file a.zr
i32 main() { ret 0; }
i32 pos(i32 n)
    assume n > 0;
    test (5) fails;
{
    ret n;
}
=== stdout
; examples 1 run, 0 skipped, 3 failed
fail assume a.zr:3:5 no example satisfies this `assume`
fail assume a.zr:3:5 no `fails` example breaks this `assume`
fail fails a.zr:4:5 this example does not break any `assume`
=== stderr
a.zr:3:5: error: no example satisfies this `assume`
a.zr:3:5: error: no `fails` example breaks this `assume`
a.zr:4:5: error: this example does not break any `assume`
zarn: examples: 1 run, 0 skipped, 3 failed
