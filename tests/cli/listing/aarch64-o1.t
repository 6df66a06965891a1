# The AArch64 -O1 generator is not built yet: the listing ends with the
# usage text rather than list code it does not have.
args: build --asm --isa aarch64 -O1
status: 2
=== file main.zr
i32 main() { ret 0; }
=== stderr
usage: zarn build --asm [--tree] [--isa <target>] [-O<level>] [--lib --import-memory [--shared-memory] [--max-pages <n>] [--host <profile>]] [<file.zr>]
       zarn --isa list
