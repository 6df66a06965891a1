# Literals: tab and backslash escaped in the dump, a double quote inside a
# char printed as it is, an escaped quote continuing the string, a raw
# non-ASCII byte making the whole string Err, an empty char, a string cut by
# a line feed and one cut by the end of the text.
args: lex main.zr
status: 1
=== file main.zr escaped
"a\x09b\\\\c" '"' "q\\"q" "\xc3x" '' 'ab'\x0a"open\x0a"end\\
=== stdout
0 8 Str "a\x09b\x5c\x5cc"
9 12 Char '"'
13 19 Str "q\x5c"q"
20 24 Err "\xc3x"
25 27 Err ''
28 32 Char 'ab'
33 38 Err "open
39 44 Err "end\x5c
44 44 Eof 
