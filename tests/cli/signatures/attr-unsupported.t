# Unknown attributes, and `@fp` on an `ext` function, are unsupported at
# the function's first token; only the first problem of a function is
# reported.
args: decls main.zr
status: 1
=== file main.zr
@inline i32 f() { ret 0; }
@fp(fast) @lib("k") ext i32 g();
@cold @inline i32 h() { ret 0; }
i32 main() { ret 0; }
=== stderr
main.zr:1:9: error: not supported by the stage-0 backend yet: the `@inline` attribute here
main.zr:2:21: error: not supported by the stage-0 backend yet: the `@fp` attribute here
main.zr:3:15: error: not supported by the stage-0 backend yet: the `@cold` attribute here
