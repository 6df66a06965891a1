# An unknown function of the atomic module is reported at the call's `(`,
# as any unknown function is.
args: ir t.zr
status: 1
=== file t.zr
nul m(u32 p) { atomic.nope(p); }
=== stderr
t.zr:1:27: error: module `atomic` has no function `nope`
