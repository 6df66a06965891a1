# Two declarations of one import with the same type: one import, both
# declarations call it. The program runs under node.
args: build --target wasm32 -o p.wasm a.zr
run: node host.js p.wasm
status: 7
=== file host.js from ../../wasm/host.js
=== file a.zr
use b;
@lib("host") ext nul exit(i32 code);
nul main() { b.stop(); exit(1); }
=== file b.zr
@lib("host") ext nul exit(i32 code);
pub nul stop() { exit(7); }
