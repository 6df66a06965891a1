# Parse error 6, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
test t { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:6: error: expected a name in quotes, found `t`
