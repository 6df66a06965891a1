# -O1 needs a back end with register allocation.
args: build --target wasm64 -O1 a.zr
status: 2
=== stderr
zarn: -O1 is for the x86-64, linux-arm64 and linux-riscv64 back ends; the wasm64 back end has no register allocation yet
