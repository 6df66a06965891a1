# An imported function may take and return integers, pointers, f32, f64,
# bool and enums, and return nul.
args: decls main.zr
status: 0
=== file main.zr
enum Mode { on, off }
@lib("k") ext bool flag(bool b, Mode m, *u8 p, f32 x, f64 y, usz n);
@lib("k") ext nul done();
@lib("k") ext Mode mode();
i32 main() { ret 0; }
=== stdout
module main.zr
enum Mode priv
variant on 0
variant off 1
fn flag priv import k.dll bool
param b in bool
param m in main.Mode
param p in *u8
param x in f32
param y in f64
param n in usz
fn done priv import k.dll nul
fn mode priv import k.dll main.Mode
fn main priv compiled i32
