# Parse error 2, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
rec { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:5: error: expected a type name, found `{`
