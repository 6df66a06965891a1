# The same for a target whose code generator is another than x86-64.
args: ends --target linux-riscv64 t.zr
status: 0
=== file t.zr
u32 half(u32 x) { ret x / 2; }
nul main() { }
