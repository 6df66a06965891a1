# The wasm code of `match` comes later: it is refused where it stands.
args: build --target wasm64 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
i32 pick() {
    match i32(2) {
        1 { ret 10; }
        else { ret 20; }
    }
}
nul main() {}
=== stderr
a.zr:2:5: error: not supported by the stage-0 backend yet: `match` on the wasm64 target
