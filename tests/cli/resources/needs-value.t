# A key with only blanks (and a CR) after it has no value.
args: build --resources r.txt -o p.exe main.zr
status: 1
=== file main.zr
i32 main() { ret 0; }
=== file r.txt escaped
version 1.0\x0aproduct  \x0d\x0a
=== stderr
r.txt:2: error: `product` needs a value
