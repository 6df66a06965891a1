# Parse error 34, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
X :: 0..4..8;
use next;
=== stdout
(use next)
=== stderr
x.zr:1:10: error: range operators do not chain
