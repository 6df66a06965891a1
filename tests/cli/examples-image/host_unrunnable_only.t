# Every example the image would run is one the host cannot: nothing is
# built again or run, and each keeps its own reason.
args: examples --examples-via=image a.zr
status: 0
=== file a.zr
@lib("kernel32") ext u32 GetTickCount();
@lib("kernel32") ext u32 GetCurrentProcessId();
i32 main() { ret 0; }
u32 ticks(u32 n)
    test (1) == 1;
{
    ret GetTickCount() * 0 + n;
}
u32 pid(u32 n)
    test (5) == 5;
{
    ret GetCurrentProcessId() * 0 + n;
}
=== stdout
; examples 0 run, 2 skipped, 0 failed
skip test a.zr:5:5 cannot run on the host: it calls x86-64-only GetTickCount
skip test a.zr:10:5 cannot run on the host: it calls x86-64-only GetCurrentProcessId
=== stderr
a.zr:5:5: note: example of ticks cannot run on the host: it calls x86-64-only GetTickCount
a.zr:10:5: note: example of pid cannot run on the host: it calls x86-64-only GetCurrentProcessId
zarn: examples: 0 run, 2 skipped, 0 failed
