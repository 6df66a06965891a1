# At -O1 calls with constant arguments are evaluated while their caller is
# compiled; the report lists each marked call in source order within its
# function: folded ones with their value and cost, kept ones with the reason.
# The program still runs as written.
args: build -O1 --ctfe-report --target linux -o p prog.zr
run: ./p
build-says: prog.zr:8:16: ctfe: add(_, 55) kept: unsupported (an argument that is not one constant word)
build-says: prog.zr:8:25: ctfe: quot(9, 0) kept: fault (divide)
build-says: prog.zr:8:37: ctfe: fib(10) = 55, 11 calls, 177 steps
build-says: prog.zr:9:11: ctfe: odd(255) = true, 1 calls, 8 steps
build-says: prog.zr:14:27: ctfe: fib(12) = 144, 13 calls, 213 steps
=== file prog.zr from prog.zr
=== stdout
90
