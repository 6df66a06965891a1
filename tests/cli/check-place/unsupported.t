# A `soa` row has no address, so it cannot be passed as a `wr` argument
# yet: refused at the argument, never passed as if it were a record.
args: build --target linux t.zr
status: 1
=== file t.zr
rec P { f32x4 v; }
nul take(wr P p) { }
nul row(wr soa [4]P s) { take(wr s[0]); }
nul main() { }
=== stderr
t.zr:3:35: error: not supported by the stage-0 backend yet: a row of a `soa` array as a `wr` or `out` argument
