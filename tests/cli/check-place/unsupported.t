# A compound assignment to a `soa` row of vectors is not lowered yet:
# refused at its operator, never treated as a plain store.
args: build --target linux t.zr
status: 1
=== file t.zr
rec P { f32x4 v; }
nul row(wr soa [4]P s) { s[0].v += s[1].v; }
nul main() { }
=== stderr
t.zr:2:33: error: not supported by the stage-0 backend yet: compound assignment to a `soa` row of vectors
