# `match` builds on wasm: a module is written.
args: build --target wasm64 -o p.wasm a.zr
files-after: a.zr p.wasm
status: 0
=== file a.zr
i32 pick() {
    match i32(2) {
        1 { ret 10; }
        else { ret 20; }
    }
}
nul main() {}
