# The same with every example in the image from the start.
args: examples --examples-via=image a.zr
status: 0
=== file a.zr
@lib("kernel32") ext u32 GetTickCount();
i32 main() { ret 0; }
i32 ticks(i32 n)
    test (1) == 1;
    test (2) == 2;
{
    u32 t = GetTickCount();
    ret n;
}
i32 later(i32 n)
    test (3) == 3;
{
    ret ticks(n);
}
i32 twice(i32 n)
    test (2) == 4;
{
    ret n * 2;
}
=== stdout
; examples 1 run, 3 skipped, 0 failed
skip test a.zr:4:5 cannot run on the host: it calls x86-64-only GetTickCount
skip test a.zr:5:5 cannot run on the host: it calls x86-64-only GetTickCount
skip test a.zr:11:5 cannot run on the host: it calls x86-64-only GetTickCount
pass test a.zr:16:5
=== stderr
a.zr:4:5: note: example of ticks cannot run on the host: it calls x86-64-only GetTickCount
a.zr:5:5: note: example of ticks cannot run on the host: it calls x86-64-only GetTickCount
a.zr:11:5: note: example of later cannot run on the host: it calls x86-64-only GetTickCount
zarn: examples: 1 run, 3 skipped, 0 failed
