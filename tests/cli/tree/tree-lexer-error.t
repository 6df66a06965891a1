# A build with a lexer error writes no stream: its diagnostics, status 1.
args: tree main.zr
status: 1
=== file main.zr
nul main() {
    i32 x = 1 # 2;
}
=== stderr
main.zr:2:15: error: invalid token `#`
