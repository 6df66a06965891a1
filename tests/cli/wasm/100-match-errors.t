# The match errors of the native targets on wasm32: the plan that chooses
# a br_table checks the patterns first and withdraws what it reports, so
# each problem is reported once, by the arms.
args: build --target wasm32 -o t.wasm t.zr
files-after: t.zr
status: 1
=== file t.zr
enum Color { red, green, blue }
nul a(bool b) { match b { true { } else { } } }
nul c(i8 v) { match v { -128..=-1 { } 0..=127 { } -1 { } else { } } }
nul d(u8 v) { match v { 5..5 { } else { } } }
nul e(u8 v) { match v { 1..=10 { } 5..20 { } else { } } }
nul f(u8 v) { match v { 7 { } 1..=10 { } else { } } }
nul g(u8 v) { match v { 0..=255 { } } }
nul h(Color k) { match k { .red { } } }
nul i(Color k) { match k { .red { } .green { } } }
nul j(i32 v) { match v { .red { } else { } } }
nul k(u8 v) { match v { 300 { } else { } } }
nul l(Color k) { match k { 1..5 { } else { } } }
i32 main() { ret 0; }
=== stderr
t.zr:2:23: error: `match` needs an integer or an enum, found `bool`
t.zr:3:51: error: the value -1 is already matched by an earlier pattern
t.zr:4:25: error: the range 5..5 is empty
t.zr:5:36: error: the range 5..20 overlaps an earlier pattern at 5
t.zr:6:31: error: the range 1..=10 overlaps an earlier pattern at 7
t.zr:7:15: error: a `match` on an integer needs an `else` arm
t.zr:8:18: error: this `match` does not cover the variants `green`, `blue` of `Color`; name them or add an `else` arm
t.zr:9:18: error: this `match` does not cover the variant `blue` of `Color`; name it or add an `else` arm
t.zr:10:26: error: expected `i32`, found an enum value
t.zr:11:25: error: `300` does not fit in `u8`
t.zr:12:28: error: a range cannot be a pattern for an enum; name the variants
