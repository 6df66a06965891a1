# --asm outside the listing form of build.
args: layout --asm a.zr
status: 2
=== stderr
zarn: --asm is not available yet
