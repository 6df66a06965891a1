# The same program with the test image left out: the examples that call
# `io` are not run, with the reason; the one the interpreter can run does.
args: examples --target linux --examples-via=interpreter-alone a.zr
status: 0
=== file a.zr from io_program.zr
=== stdout
; examples 1 run, 2 skipped, 0 failed
skip test a.zr:4:5 the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
skip test a.zr:5:5 the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
pass test a.zr:11:5
=== stderr
zarn: 2 examples not run: the interpreter cannot run it and --examples-via=interpreter-alone leaves out the test image
zarn: examples: 1 run, 2 skipped, 0 failed
