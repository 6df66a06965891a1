# Parse error 35, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
X :: a < b < c;
use next;
=== stdout
(use next)
=== stderr
x.zr:1:12: error: comparison operators do not chain; combine them with `&&`
