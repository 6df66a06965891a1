args: parse main.zr
stdout: /dev/full
status: 2
=== file main.zr
i32 main() { ret 0; }
=== stderr
zarn: standard output: No space left on device (os error 28)
