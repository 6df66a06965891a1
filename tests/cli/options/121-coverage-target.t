# Coverage builds are for Windows x86-64.
args: build --target linux --coverage a.zr
status: 2
=== stderr
zarn: `--coverage` is not supported on target linux yet
