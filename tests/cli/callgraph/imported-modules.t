# The functions of every loaded module are listed, embedded ones included,
# by their bare names; a `main` outside the root module has no fixed
# signature, and a call through a non-`pub` name makes no edge.
args: callgraph main.zr
=== file main.zr
use helper;
i32 main() { ret helper.run(2) + helper.hidden(1); }
=== file helper.zr
pub i32 run(i32 x) { ret hidden(x) + main(); }
i32 hidden(i32 x) { ret run(x); }
i32 main() { ret main(); }
=== stdout
fn main: component main, size 1, fixed signature
fn run: component hidden, size 2, cyclic
fn hidden: component hidden, size 2, cyclic
fn main: component main, size 1, cyclic, self only
address-taken functions: 0
