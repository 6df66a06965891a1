# A static library can only be imported by a --lib build; reported at the
# attribute's name.
args: decls main.zr
status: 1
=== file main.zr
@lib("Static") ext i32 from_object();
i32 main() { ret 0; }
=== stderr
main.zr:1:2: error: `@lib("static")` names a static library, which only a `--lib` build can import; link the object instead
