# Lexer and parse errors of a file come out merged in token order. A parse
# error recorded at an invalid token prints only as the invalid token (and
# the recovery from it swallows `use z;`); token text is escaped.
args: parse x.zr
status: 1
=== file x.zr escaped
use ;
i32 f() { x = ;
# }
use ok;
\\ use z;
X :: "a\x7fb";
use end;\x0a
=== stdout
(use ok)
(use end)
=== stderr
x.zr:1:5: error: expected a module name, found `;`
x.zr:2:15: error: expected an expression, found `;`
x.zr:3:1: error: invalid token `#`
x.zr:5:1: error: invalid token `\`
x.zr:6:6: error: invalid token `"a\x7fb"`
