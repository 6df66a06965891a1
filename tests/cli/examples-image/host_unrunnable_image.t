# The same with every example in the image from the start.
args: examples --examples-via=image a.zr
status: 0
=== file a.zr from host_unrunnable.zr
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
