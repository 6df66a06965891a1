# Any collection error leaves standard output empty.
args: decls main.zr
status: 1
=== file main.zr
LIMIT :: 10;
LIMIT :: 11;
i32 main() { ret 0; }
=== stderr
main.zr:2:1: error: `LIMIT` is already declared in this module
