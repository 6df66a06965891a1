# Bytes that start no token: one Err each, a run of bytes >= 0x80 together.
args: lex main.zr
status: 1
=== file main.zr escaped
#\\`\x7f\xc3\xa9\xff!
=== stdout
0 1 Err #
1 2 Err \x5c
2 3 Err `
3 4 Err \x7f
4 7 Err \xc3\xa9\xff
7 8 Bang !
8 8 Eof 
