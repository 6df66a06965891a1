# Parse error 65, then the next declaration parses after recovery.
args: parse x.zr
status: 1
=== file x.zr
i32 f(i32 x)
    assume x > 0, msg;
{ }
use next;
=== stdout
(use next)
=== stderr
x.zr:2:19: error: expected a message in quotes, found `msg`
