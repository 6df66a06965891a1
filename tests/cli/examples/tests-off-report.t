# With --tests=off nothing runs; --results lists every contract line as
# skipped, `assume` lines included, and the build is written.
args: build --tests=off --results --target linux -o p a.zr
=== file a.zr
i32 main() { ret 0; }
i32 half(i32 n)
    assume n % 2 == 0;
    test (4) == 2;
    test (3) fails;
{
    ret n / 2;
}
=== stdout
; examples 0 run, 3 skipped, 0 failed
skip assume a.zr:3:5 the examples are off (--tests=off)
skip test a.zr:4:5 the examples are off (--tests=off)
skip fails a.zr:5:5 the examples are off (--tests=off)
