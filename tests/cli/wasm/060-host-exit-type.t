# The host exit takes the exit status, an i32.
args: build --target wasm64 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
@lib("host") ext nul exit(i64 code);
nul main() { exit(3); }
=== stderr
a.zr:1:22: error: the import `host.exit` must take one `i32` and return `nul`
