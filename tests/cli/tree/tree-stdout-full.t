# The stream cannot be written: status 2 and the system's reason.
args: tree --tests=off main.zr
stdout: /dev/full
status: 2
=== file main.zr
nul main() {
}
=== stderr
zarn: standard output: No space left on device (os error 28)
