# "1..2" is not 1 to 4 dotted numbers of 1 to 5 digits up to 65535.
args: build --resources r.txt -o p.exe main.zr
status: 1
=== file main.zr
i32 main() { ret 0; }
=== file r.txt
version 1..2
=== stderr
r.txt:1: error: the value of `version` must be 1 to 4 numbers up to 65535 separated by dots
