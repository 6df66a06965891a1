# At -O1 calls with constant arguments are evaluated while their caller is
# compiled, after the inliner: the small callees of show (add, quot, odd)
# are spliced in, so their calls are no longer there to report, and the
# report lists the folded fib calls with their value and cost. The program
# still runs as written.
args: build -O1 --ctfe-report --target linux -o p prog.zr
run: ./p
build-says: prog.zr:8:37: ctfe: fib(10) = 55, 11 calls, 177 steps
build-says: prog.zr:14:27: ctfe: fib(12) = 144, 13 calls, 213 steps
=== file prog.zr from prog.zr
=== stdout
90
