# A condition may call predeclared functions and conversions only.
args: decls main.zr
status: 1
=== file main.zr
use other;
i32 g(i32 n) { ret n; }
i32 plain(i32 n) assume g(n) > 0; { ret n; }
i32 qualified(i32 n) assume other.h(n) > 0; { ret n; }
i32 nested(i32 n) assume -(u32(g(n))) > 0; { ret n; }
i32 allowed(i32 n) assume u32(n) > 0; assume size_of(i32) == 4; assume f64(n) < 1.0; { ret n; }
i32 main() { ret 0; }
=== file other.zr
pub i32 h(i32 n) { ret n; }
=== stderr
main.zr:3:25: error: a condition has no effects, so it cannot call a function
main.zr:4:34: error: a condition has no effects, so it cannot call a function
main.zr:5:32: error: a condition has no effects, so it cannot call a function
