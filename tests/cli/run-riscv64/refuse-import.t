# An import this target has no counterpart for is refused at its
# declaration, and nothing is written.
args: build --target linux-riscv64 -o p p.zr
status: 1
files-after: p.zr
=== file p.zr
@lib("kernel32") ext nul ExitProcess(u32 code);
nul main() { ExitProcess(3); }
=== stderr
p.zr:1:18: error: not supported on target linux-riscv64: kernel32.ExitProcess
