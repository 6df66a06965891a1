# Parse error 64, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(i32 x)
    test(1) 1;
{ }
use next;
=== stdout
(use next)
=== stderr
x.zr:2:13: error: expected `==` or `fails`, found `1`
