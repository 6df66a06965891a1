# Parse error 26, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
fn main() { }
use next;
=== stdout
(use next)
=== stderr
x.zr:1:1: error: a function is declared `type name(params)`; `fn` only appears in function types
