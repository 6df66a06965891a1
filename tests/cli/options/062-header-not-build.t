# --header applies to build only, not ends.
args: ends --lib --header a.h a.zr
status: 2
=== stderr
zarn: `--header` applies to `build --lib` on a native target only
