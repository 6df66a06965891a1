# Coverage builds are x86-64-v1 only.
args: build --target x86-64-v3 --coverage a.zr
status: 2
=== stderr
zarn: `--coverage` does not support the x86-64-v3 level yet
