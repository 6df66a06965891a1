# A list of x86-64 levels needs the fat image.
args: build --target x86-64-v3,x86-64-v1 a.zr
status: 2
=== stderr
zarn: `--target x86-64-v3,x86-64-v1` names several levels, which needs the fat image; build one level with `--target x86-64-v3` or `--target x86-64-v1`
