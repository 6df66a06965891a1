# An imported function must name its library; `@lib` on a function that
# is not `ext` is unsupported.
args: decls main.zr
status: 1
=== file main.zr
ext i32 imported(i32 a);
@lib("k") i32 local(i32 a) { ret a; }
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: imported function `imported` needs `@lib("name")` naming its library
main.zr:2:11: error: not supported by the stage-0 backend yet: the `@lib` attribute here
