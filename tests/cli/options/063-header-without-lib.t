# --header needs --lib.
args: build --header a.h a.zr
status: 2
=== stderr
zarn: `--header` applies to `build --lib` on a native target only
