# Parse error 5, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
enum E { A B }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:12: error: expected `,` or `}`, found `B`
