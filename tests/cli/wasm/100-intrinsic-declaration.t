# A wasm intrinsic declared with other types than the machine's is refused
# at every call (not at the declaration), naming the declaration it needs
# and the target whose address width `usz` has; nothing is written.
args: build --target wasm32 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
@lib("wasm") ext u32 memory_size();
@lib("wasm") ext nul memory_fill(*u8 dst, u8 value, usz n);
u32 one() { ret memory_size(); }
u32 two() { ret memory_size(); }
nul clear(*u8 p) { memory_fill(p, 0, 4); }
nul main() {}
=== stderr
a.zr:3:28: error: the wasm intrinsic `memory_size` must be declared as `usz memory_size()`, the width of the wasm32 address
a.zr:4:28: error: the wasm intrinsic `memory_size` must be declared as `usz memory_size()`, the width of the wasm32 address
a.zr:5:31: error: the wasm intrinsic `memory_fill` must be declared as `nul memory_fill(*u8, u32, usz)`, the width of the wasm32 address
