# Parse error 9, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 ;
use next;
=== stdout
(use next)
=== stderr
x.zr:1:5: error: expected a function name, found `;`
