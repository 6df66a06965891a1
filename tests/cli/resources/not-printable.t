# A text value must be printable ASCII.
args: build --resources r.txt -o p.exe main.zr
status: 1
=== file main.zr
i32 main() { ret 0; }
=== file r.txt escaped
comments caf\xc3\xa9
=== stderr
r.txt:1: error: the value of `comments` must be printable ASCII of at most 256 bytes
