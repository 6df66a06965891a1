# A function of the library "wasm" whose name is no intrinsic's is refused
# where it is called; the module writes nothing.
args: build --target wasm64 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
@lib("wasm") ext usz memory_discard(usz pages);
i32 main() { memory_discard(1); ret 0; }
=== stderr
a.zr:2:28: error: `memory_discard` is not a wasm intrinsic
