# util.max names `max` of util.zr, although the root file has a `max` too.
args: eval main.zr util.max 3 4
status: 0
=== file main.zr
use util;
i64 max(i64 a, i64 b) { ret 1; }
=== file util.zr
i64 max(i64 a, i64 b) { if a > b { ret a; } ret b; }
=== stdout
ok 0x4
