# The message says --target also when the name came from --isa.
args: build --isa linux,linux-v3 a.zr
status: 2
=== stderr
zarn: `--target linux,linux-v3` names several levels, which needs the fat image; build one level with `--target x86-64-v3` or `--target x86-64-v1`
