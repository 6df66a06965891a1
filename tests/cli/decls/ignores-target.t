# decls resolves modules as for Windows x86-64 whatever --target says: the
# Linux variant of a module is not chosen.
args: decls --target linux main.zr
status: 0
=== file main.zr
use plat;
i32 main() { ret 0; }
=== file plat.zr
pub WINDOWS :: 1;
=== file plat.linux.zr
pub LINUX :: 1;
=== stdout
module main.zr
use plat plat.zr
fn main priv compiled i32
module plat.zr
const WINDOWS pub untyped 1
