# Keys are matched byte for byte: `Icon` is not `icon`. Nothing is written.
args: build --resources r.txt -o p.exe main.zr
status: 1
=== file main.zr
i32 main() { ret 0; }
=== file r.txt
Icon app.ico
=== stderr
r.txt:1: error: unknown key `Icon`
