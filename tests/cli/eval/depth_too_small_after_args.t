# The same option after the arguments has the same effect: 15 frames are too few.
args: eval t.zr fib 16 --cache=0 --depth=15
status: 1
=== file t.zr from basic.zr
=== stdout
fault budget
