# --dll is for Windows; reported before any --lib rule.
args: build --target linux --dll --resources r.txt a.zr
status: 2
=== stderr
zarn: `--dll` is not supported on target linux yet
