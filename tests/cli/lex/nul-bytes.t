# A NUL byte inside the text is a one-byte Err token (in code, in a string and
# in a comment); only the end of the text stops the scan.
args: lex main.zr
status: 1
=== file main.zr hex
61 00 62 20 22 00 22 20 2f 2f 00 0a 63
=== stdout
0 1 Ident a
1 2 Err \x00
2 3 Ident b
4 7 Err "\x00"
10 11 Err \x00
12 13 Ident c
13 13 Eof 
