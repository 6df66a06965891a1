# Parse error 20.
args: parse x.zr
status: 1
=== file x.zr
i32 f() {
    ret;
=== stderr
x.zr:3:1: error: expected `}`, found end of file
