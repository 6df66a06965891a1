args: lex main.zr
status: 0
=== file main.zr escaped
=== stdout
0 0 Eof 
