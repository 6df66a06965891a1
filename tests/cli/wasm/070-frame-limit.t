# A wasm frame holds at most 1 MiB of variables.
args: build --target wasm32 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
nul main() {
    [131072]u64 a;
    [1]u64 b;
}
=== stderr
a.zr:3:5: error: the variables of this function take more than the wasm32 limit of 1 MiB
