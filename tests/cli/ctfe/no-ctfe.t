# Without --ctfe-report, with --no-ctfe, or at -O0 nothing is reported.
args: build -O1 --no-ctfe --ctfe-report --target linux -o p prog.zr
run: ./p
status: 0
=== file prog.zr from prog.zr
=== stdout
90
