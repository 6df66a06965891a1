# After a failed declaration the parser skips through the next "}" or ";" at
# brace depth 0 that is not followed by `else` or `elif`, counting the braces
# the declaration already opened; the declarations after it parse and print.
args: parse x.zr
status: 1
=== file x.zr
use first;
i32 broken( { x; }
rec R { i32 a; }
fn x } else { y; }
i32 g() {
    if a { b c d; }
}
enum E { A }
i32 h() { x = ; y; }
use last;
=== stdout
(use first)
(rec R (a i32))
(enum E A)
(use last)
=== stderr
x.zr:2:13: error: expected a type, found `{`
x.zr:4:1: error: a function is declared `type name(params)`; `fn` only appears in function types
x.zr:6:16: error: expected `;`, found `d`
x.zr:9:15: error: expected an expression, found `;`
