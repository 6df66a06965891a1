# AArch64 reports an unknown member of `atomic` first, and a known one as
# not supported on the target yet.
args: build --target linux-arm64 t.zr
status: 1
=== file t.zr
nul unknown() { atomic.nope(); }
nul known(*u32 p) { atomic.store(wr *p, 1, .seq_cst); }
i32 main() { ret 0; }
=== stderr
t.zr:1:28: error: module `atomic` has no function `nope`
t.zr:2:33: error: not supported on target linux-arm64 yet: `atomic.store`
