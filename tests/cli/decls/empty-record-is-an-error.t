# A record with no fields is a declaration error: the error is printed,
# nothing is listed, status 1.
args: decls main.zr
status: 1
=== file main.zr
rec Empty { }
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: record `Empty` has no fields
