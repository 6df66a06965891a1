args: decls main.zr
stdout: closed
status: 2
=== file main.zr
i32 main() { ret 0; }
=== stderr
zarn: standard output: Bad file descriptor (os error 9)
