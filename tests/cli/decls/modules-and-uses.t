# Modules in load order with their resolved `use` lines; a module without
# declarations prints only its module line; `test` blocks print nothing.
args: decls main.zr
status: 0
=== file main.zr
use a;
use b;
test "nothing" { }
i32 main() { ret 0; }
=== file a.zr
use b;
=== file b.zr
pub K :: 1;
=== stdout
module main.zr
use a a.zr
use b b.zr
fn main priv compiled i32
module a.zr
use b b.zr
module b.zr
const K pub untyped 1
