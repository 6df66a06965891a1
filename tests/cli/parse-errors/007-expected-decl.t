# Parse error 7, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
42;
use next;
=== stdout
(use next)
=== stderr
x.zr:1:1: error: expected a declaration, found `42`
