# `soa` rows are places this stage does not lower: refused at their own
# token, never indexed as if they were an array.
args: build --target linux t.zr
status: 1
=== file t.zr
rec P { f32x4 v; }
nul row(wr soa [4]P s) { s[0].v = s[1].v; }
nul main() { }
=== stderr
t.zr:2:27: error: not supported by the stage-0 backend yet: `soa` rows
