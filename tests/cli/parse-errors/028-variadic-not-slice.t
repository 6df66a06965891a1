# Parse error 28, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(..i32 xs) { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:9: error: a variadic parameter is written `..[]T name`
