# An `ext` function with a body is exported, which only a library build
# allows.
args: decls main.zr
status: 1
=== file main.zr
ext i32 exported(i32 a) { ret a; }
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: exported `ext` functions need `--lib`
