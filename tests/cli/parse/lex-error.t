# An Err token is reported as an invalid token in place of the parse error
# recorded at it; the declarations that parsed are still printed.
args: parse main.zr
status: 1
=== file main.zr
K :: 1;
i32 f() { ret #; }
J :: 2;
=== stdout
(const K 1)
(const J 2)
=== stderr
main.zr:2:15: error: invalid token `#`
