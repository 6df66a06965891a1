# Keywords are lower case, case-sensitive and whole words; the 8-byte keyword
# load at the very end of the text ("try") reads only the zero padding.
args: lex main.zr
status: 0
=== file main.zr escaped
fn Fn fnx union unions _if if_ elif else soa aos ct in wr out
match matches bench benchmark nil true false when test asm try
=== stdout
0 2 KwFn fn
3 5 Ident Fn
6 9 Ident fnx
10 15 KwUnion union
16 22 Ident unions
23 26 Ident _if
27 30 Ident if_
31 35 KwElif elif
36 40 KwElse else
41 44 KwSoa soa
45 48 KwAos aos
49 51 KwCt ct
52 54 KwIn in
55 57 KwWr wr
58 61 KwOut out
62 67 KwMatch match
68 75 Ident matches
76 81 KwBench bench
82 91 Ident benchmark
92 95 KwNil nil
96 100 KwTrue true
101 106 KwFalse false
107 111 KwWhen when
112 116 KwTest test
117 120 KwAsm asm
121 124 KwTry try
124 124 Eof 
