# `@lib` needs exactly one string of at least one byte; otherwise it is
# reported at the function's token.
args: decls main.zr
status: 1
=== file main.zr
@lib("") ext i32 empty();
@lib("a", "b") ext i32 two();
@lib(kernel32) ext i32 name();
@lib ext i32 bare();
i32 main() { ret 0; }
=== stderr
main.zr:1:10: error: `@lib` takes a library name in quotes
main.zr:2:16: error: `@lib` takes a library name in quotes
main.zr:3:16: error: `@lib` takes a library name in quotes
main.zr:4:6: error: `@lib` takes a library name in quotes
