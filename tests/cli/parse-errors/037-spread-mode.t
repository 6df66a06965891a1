# Parse error 37, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
X :: f(wr ..xs);
use next;
=== stdout
(use next)
=== stderr
x.zr:1:8: error: a spread argument takes no access mode
