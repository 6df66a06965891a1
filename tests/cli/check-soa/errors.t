# The row-address message names the `soa` type and suggests the first leaf
# of the row (nested records followed, a small vector's `.x`); an index
# inside the path keeps a name or literal and writes `i` for anything
# else. Unknown members of the array and of a row; a compound operator
# on a record row.
args: ir t.zr
status: 1
=== file t.zr
rec Q { i32 a; i32 b; }
rec Particle { f32x3 pos; Q q; }
rec Outer { soa [64]Particle rows; }
nul whole(soa [64]Particle s, usz k) { *Particle p = &s[k]; }
nul nested(soa [64]Particle s, usz k) { *Q p = &s[k].q; }
nul inner(wr [2]Outer o, usz k) { *Particle p = &o[k].rows[k + 1]; }
nul column(soa [64]Particle s) { usz n = s.size; }
nul member(soa [64]Particle s, usz k) { i32 x = s[k].c; }
nul compound(wr soa [64]Particle s, Particle p) { s[0] += p; }
=== stderr
t.zr:4:56: error: a row of `soa [64]Particle` has no address; take a column element such as `&s[i].pos.x`
t.zr:5:53: error: a row of `soa [64]Particle` has no address; take a column element such as `&s[i].q.a`
t.zr:6:59: error: a row of `soa [64]Particle` has no address; take a column element such as `&o[k].rows[i].pos.x`
t.zr:7:43: error: `soa [64]Particle` has no field `size`
t.zr:8:53: error: `Particle` has no field `c`
t.zr:9:56: error: `+=` cannot be applied to `Particle`
