# A listing that cannot be written is a failure, not a silent success.
args: lex main.zr
stdout: /dev/full
status: 2
=== file main.zr
fn main() {}
=== stderr
zarn: standard output: No space left on device (os error 28)
