# `@max` on a function outside every cycle is an error; the listing is not
# printed.
args: callgraph main.zr
status: 1
=== file main.zr
@max(4) u32 leaf(u32 d) { ret d; }
@max(4) u32 deep(u32 d) { ret deep(d); }
i32 main() { ret i32(leaf(1) + deep(2)); }
=== stderr
main.zr:1:1: error: `leaf` does not recurse, so `@max` has nothing to bound; remove it
