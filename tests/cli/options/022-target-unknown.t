# Target names are case-sensitive.
args: build --target X86-64 a.zr
status: 2
=== stderr
zarn: unknown target `X86-64`; the targets are x86-64, x86-64-v1, x86-64-v3, wasm32, wasm64, linux, linux-v1, linux-v3, linux-arm64, linux-riscv64 and macos-arm64
