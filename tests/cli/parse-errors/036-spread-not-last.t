# Parse error 36, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
X :: f(..xs, y);
use next;
=== stdout
(use next)
=== stderr
x.zr:1:8: error: a spread argument must be last
