# Parameter rules, each reported at the function's first token.
args: decls main.zr
status: 1
=== file main.zr
i32 twice(i32 a, u8 a) { ret 0; }
i32 nothing(nul a) { ret 0; }
i32 predeclared(i32 cast) { ret 0; }
i32 typename(i32 f32x4) { ret 0; }
i32 attribute(@whole i32 a) { ret 0; }
i32 variadic(..[]i32 a) { ret 0; }
@lib("k") ext i32 mode(wr i32 a);
i32 unknown(Missing a) { ret 0; }
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: parameter `a` is declared twice
main.zr:2:1: error: parameter `a` cannot have type `nul`
main.zr:3:1: error: `cast` is a predeclared function and cannot be declared
main.zr:4:1: error: `f32x4` is a predeclared type and cannot be declared
main.zr:5:1: error: not supported by the stage-0 backend yet: the `@whole` attribute on a parameter
main.zr:6:1: error: not supported by the stage-0 backend yet: variadic parameters
main.zr:7:11: error: an `ext` function takes no access modes; pass a pointer
main.zr:8:1: error: unknown type `Missing`
