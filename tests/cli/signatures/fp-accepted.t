# `@fp` flags are validated and change nothing; repeats and an empty
# list pass.
args: decls main.zr
status: 0
=== file main.zr
@fp(fast, fma) f64 a(f64 x) { ret x; }
@fp(strict, reassoc, recip, nonan, fast, fast) f64 b(f64 x) { ret x; }
@fp() f64 c(f64 x) { ret x; }
@fp f64 d(f64 x) { ret x; }
i32 main() { ret 0; }
=== stdout
module main.zr
fn a priv compiled f64
param x in f64
fn b priv compiled f64
param x in f64
fn c priv compiled f64
param x in f64
fn d priv compiled f64
param x in f64
fn main priv compiled i32
