# Parse error 4, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
enum E { A, 1 }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:13: error: expected a variant name, found `1`
