# Parse error 15, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
X :: (1 + 2;
use next;
=== stdout
(use next)
=== stderr
x.zr:1:12: error: expected `)`, found `;`
