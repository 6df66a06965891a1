# Parse error 25, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
X :: ;
use next;
=== stdout
(use next)
=== stderr
x.zr:1:6: error: expected an expression, found `;`
