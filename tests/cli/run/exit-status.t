# main's i32 result is the process's exit status.
args: build --target linux -o r r.zr
run: ./r
status: 42
=== file r.zr
i32 twice(i32 x) { ret x + x; }
i32 main() { ret twice(21); }
