# A cursor file (type 2) is not an icon.
args: build --resources r.txt -o p.exe main.zr
status: 1
=== file main.zr
i32 main() { ret 0; }
=== file r.txt
icon cur.ico
=== file cur.ico hex
0000 0200 0100 10 10 00 00 0100 2000 04000000 16000000 01020304
=== stderr
r.txt:1: error: `cur.ico` is not an .ico file with 1 to 64 images
