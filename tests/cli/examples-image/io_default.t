# Examples that call `io` are beyond the interpreter and run in the test
# image: their results are judged like any other, and what they print stays
# in the image's output.
args: examples --target linux a.zr
status: 1
=== file a.zr from io_program.zr
=== stdout
; examples 3 run, 0 skipped, 1 failed
pass test a.zr:4:5
fail test a.zr:5:5 example failed: `shout(2)` returned 4, expected 5
pass test a.zr:11:5
=== stderr
a.zr:5:5: error: example failed: `shout(2)` returned 4, expected 5
zarn: examples: 3 run, 0 skipped, 1 failed
