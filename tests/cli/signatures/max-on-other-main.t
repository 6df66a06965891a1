# main of a module other than the root may carry `@max`; the hidden
# depth parameter is not listed.
args: decls main.zr
status: 0
=== file main.zr
use other;
i32 main() { ret 0; }
=== file other.zr
@max(2) i32 main() { ret main(); }
@max(3) i32 walk(i32 n, u8 k) { ret walk(n, k); }
=== stdout
module main.zr
use other other.zr
fn main priv compiled i32
module other.zr
fn main priv compiled i32
fn walk priv compiled i32
param n in i32
param k in u8
