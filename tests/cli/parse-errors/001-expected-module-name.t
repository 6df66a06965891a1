# Parse error 1, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
use a.;
use next;
=== stdout
(use next)
=== stderr
x.zr:1:7: error: expected a module name, found `;`
