# A cycle of two is printed under its smaller name; a self-recursive
# function is self only; a stated depth ends its line.
args: callgraph main.zr
=== file main.zr
i32 zeta(i32 x) { ret alpha(x - 1); }
i32 alpha(i32 x) { ret zeta(x) + leaf(x); }
i32 leaf(i32 x) { ret x; }
@max(64) u32 walk(u32 d) { ret walk(d + 1); }
u64 fact(u64 n) { if n == 0 { ret 1; } ret n * fact(n - 1); }
i32 main() { ret alpha(3) + i32(walk(0)); }
=== stdout
fn zeta: component alpha, size 2, cyclic
fn alpha: component alpha, size 2, cyclic
fn leaf: component leaf, size 1
fn walk: component walk, size 1, cyclic, self only, bound 64
fn fact: component fact, size 1, cyclic, self only
fn main: component main, size 1, fixed signature
address-taken functions: 0
