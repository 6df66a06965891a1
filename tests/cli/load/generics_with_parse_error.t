# A file with a parse error gets no generic diagnostics; the lexer error,
# the parse error and the load diagnostic of the file merge in token order.
args: build main.zr
status: 1
=== file main.zr
nul f($T a) {}
use nothere;
nul g() { x = ; }
#
=== stderr
main.zr:2:1: error: module `nothere` not found
main.zr:3:15: error: expected an expression, found `;`
main.zr:4:1: error: invalid token `#`
