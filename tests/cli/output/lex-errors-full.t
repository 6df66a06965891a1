# A lexer error (status 1) whose listing is lost still ends with status 2:
# the lost output is the graver failure.
args: lex main.zr
stdout: /dev/full
status: 2
=== file main.zr
fn main() { ` }
=== stderr
zarn: standard output: No space left on device (os error 28)
