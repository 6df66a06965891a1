# `@abi` only goes on an `ext` function with a body; reported at the `@`.
args: decls main.zr
status: 1
=== file main.zr
@abi("sysv") @lib("k") ext i32 imported(i32 a);
@abi("sysv") i32 plain(i32 a) { ret a; }
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: `@abi` goes on an exported `ext` function
main.zr:2:1: error: `@abi` goes on an exported `ext` function
