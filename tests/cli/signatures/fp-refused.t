# A name that is no flag, a string or an expression is refused with the
# list of flags at the function's token.
args: decls main.zr
status: 1
=== file main.zr
@fp(fast, slow) f64 a(f64 x) { ret x; }
@fp("fast") f64 b(f64 x) { ret x; }
@fp(fast + fma) f64 c(f64 x) { ret x; }
i32 main() { ret 0; }
=== stderr
main.zr:1:17: error: `@fp` takes the flags `strict`, `fma`, `reassoc`, `recip`, `nonan` and `fast`
main.zr:2:13: error: `@fp` takes the flags `strict`, `fma`, `reassoc`, `recip`, `nonan` and `fast`
main.zr:3:17: error: `@fp` takes the flags `strict`, `fma`, `reassoc`, `recip`, `nonan` and `fast`
