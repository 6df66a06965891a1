# A nul main ends the process with status 0, whatever x0 held.
args: build --target linux-arm64 n.zr -o n
run: sh -c "qemu-aarch64 ./n; echo status $?"
=== file n.zr
u64 seven() { ret 7; }
nul main() { u64 x = seven(); }
=== stdout
status 0
