# Bytes outside the printable range inside a comment are Err tokens, one per
# run; the rest of the comment produces nothing.
args: lex main.zr
status: 1
=== file main.zr escaped
x // caf\xc3\xa9 ok \x01\x7f end\x0ay
=== stdout
0 1 Ident x
8 10 Err \xc3\xa9
14 16 Err \x01\x7f
21 22 Ident y
22 22 Eof 
