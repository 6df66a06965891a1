# Parse error 43, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
enum E(T) { A }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:7: error: an enum cannot be generic: it has no payload to parameterize
