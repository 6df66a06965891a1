# The smallest program: main has a fixed signature and recurses nowhere.
args: callgraph main.zr
=== file main.zr
i32 main() { ret 0; }
=== stdout
fn main: component main, size 1, fixed signature
address-taken functions: 0
