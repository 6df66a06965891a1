# --resources is for the Windows target.
args: build --target wasm32 --resources r.txt a.zr
status: 2
=== stderr
zarn: --resources applies to the x86-64 target only
