# The Eof line has an empty text part, so it ends in a blank.
args: lex main.zr
status: 0
=== file main.zr escaped
fn
=== stdout
0 2 KwFn fn
2 2 Eof 
