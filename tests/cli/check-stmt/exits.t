# brk and nxt outside any loop (also right after one), and a loop whose
# brk leaves the body leaves the function needing its ret.
args: ir t.zr
status: 1
=== file t.zr
nul a() { brk; }
nul b() { for { brk; } nxt; }
i32 c(bool x) { for { if x { brk; } } }
i32 d() { for { } }
=== stdout
fn t.d
  %1 label L0
  %2 label L3
  %3 jmp L0
  %4 label L2
=== stderr
t.zr:1:11: error: `brk` outside a loop
t.zr:2:24: error: `nxt` outside a loop
t.zr:3:5: error: `c` returns `i32`, but not every path ends with `ret`
