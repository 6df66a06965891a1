# Functions with their library or "compiled", result and parameters
# with access modes; the hidden `@max` parameter is not listed.
args: decls main.zr
status: 0
=== file main.zr
rec R { i32 x; }
@lib("Kernel32") ext u32 GetLastError();
@lib("kernel32") ext *nul GetStdHandle(u32 id);
@max(8) i32 depth(i32 n, wr R p, out u8 q) { ret depth(n, p, q); }
nul callback(i32 fn(i32, wr u8) g, []R rows) {}
pub i32 main() { ret 0; }
=== stdout
module main.zr
rec R priv 4 4
field x 0 4 i32
fn GetLastError priv import kernel32.dll u32
fn GetStdHandle priv import kernel32.dll *nul
param id in u32
fn depth priv compiled i32
param n in i32
param p wr main.R
param q out u8
fn callback priv compiled nul
param g in i32 fn(i32, wr u8)
param rows in []main.R
fn main pub compiled i32
