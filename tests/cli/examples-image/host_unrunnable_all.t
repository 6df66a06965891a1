# With --tests=all an example that could not run is an error, not a note.
args: examples --tests=all a.zr
status: 1
=== file a.zr from host_unrunnable.zr
=== stdout
; examples 1 run, 3 skipped, 0 failed
skip test a.zr:4:5 cannot run on the host: it calls x86-64-only GetTickCount
skip test a.zr:5:5 cannot run on the host: it calls x86-64-only GetTickCount
skip test a.zr:11:5 cannot run on the host: it calls x86-64-only GetTickCount
pass test a.zr:16:5
=== stderr
a.zr:4:5: error: example of ticks not run (--tests=all): cannot run on the host: it calls x86-64-only GetTickCount
a.zr:5:5: error: example of ticks not run (--tests=all): cannot run on the host: it calls x86-64-only GetTickCount
a.zr:11:5: error: example of later not run (--tests=all): cannot run on the host: it calls x86-64-only GetTickCount
zarn: examples: 1 run, 3 skipped, 0 failed
