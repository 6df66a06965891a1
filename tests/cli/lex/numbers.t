# Well-formed and malformed numbers; a "." only joins a number when a digit
# follows it.
args: lex main.zr
status: 1
=== file main.zr
0x1F 0b1_0 1_000 1_ 1.5_ 1.5e-3 2e10 3E+1
1e+ 0x_ 0b 0X1 0b12 0xAG 12abc 1e_5
1..5 1.e5 7.x
=== stdout
0 4 Int 0x1F
5 10 Int 0b1_0
11 16 Int 1_000
17 19 Int 1_
20 24 Float 1.5_
25 31 Float 1.5e-3
32 36 Float 2e10
37 41 Float 3E+1
42 44 Err 1e
44 45 Plus +
46 49 Err 0x_
50 52 Err 0b
53 56 Err 0X1
57 61 Err 0b12
62 66 Err 0xAG
67 72 Err 12abc
73 77 Err 1e_5
78 79 Int 1
79 81 DotDot ..
81 82 Int 5
83 84 Int 1
84 85 Dot .
85 87 Ident e5
88 89 Int 7
89 90 Dot .
90 91 Ident x
92 92 Eof 
