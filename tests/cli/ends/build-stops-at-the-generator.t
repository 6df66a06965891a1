# Without `ends` a clean program goes on to machine code and the
# executable: status 0, nothing printed.
args: build t.zr
=== file t.zr
nul main() { }
