# The plain name takes the first function of that name in table order: the
# root file's comes before the module's.
args: eval main.zr max 3 4
status: 0
=== file main.zr
use util;
i64 max(i64 a, i64 b) { ret 1; }
=== file util.zr
i64 max(i64 a, i64 b) { if a > b { ret a; } ret b; }
=== stdout
ok 0x1
