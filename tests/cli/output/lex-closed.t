# With standard output closed the listing has nowhere to go.
args: lex main.zr
stdout: closed
status: 2
=== file main.zr
fn main() {}
=== stderr
zarn: standard output: Bad file descriptor (os error 9)
