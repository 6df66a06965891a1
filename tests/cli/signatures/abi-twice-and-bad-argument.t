# The attribute is read before the export rules: written twice it is
# refused at the second `@`; any argument other than "sysv" is refused.
args: decls main.zr
status: 1
=== file main.zr
@abi("sysv") @abi("sysv") ext i32 twice(i32 a) { ret a; }
@abi("win64") ext i32 other(i32 a) { ret a; }
@abi(sysv) ext i32 bare(i32 a) { ret a; }
@abi() ext i32 none(i32 a) { ret a; }
i32 main() { ret 0; }
=== stderr
main.zr:1:14: error: a function takes `@abi` once
main.zr:2:1: error: `@abi` takes "sysv", the System V calling convention
main.zr:3:1: error: `@abi` takes "sysv", the System V calling convention
main.zr:4:1: error: `@abi` takes "sysv", the System V calling convention
