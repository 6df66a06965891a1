# Longest match among c, c=, cc, cc=; && and != take no "=" after them.
args: lex main.zr
status: 0
=== file main.zr
<<= >>= &&= ..= ::: ... !== ** <<> := :: || |= ^= %= /= / ~ @ $ ? -=+=*=
=== stdout
0 3 ShlEq <<=
4 7 ShrEq >>=
8 10 AmpAmp &&
10 11 Eq =
12 15 DotDotEq ..=
16 18 ColonColon ::
18 19 Colon :
20 22 DotDot ..
22 23 Dot .
24 26 BangEq !=
26 27 Eq =
28 29 Star *
29 30 Star *
31 33 Shl <<
33 34 Gt >
35 37 ColonEq :=
38 40 ColonColon ::
41 43 PipePipe ||
44 46 PipeEq |=
47 49 CaretEq ^=
50 52 PercentEq %=
53 55 SlashEq /=
56 57 Slash /
58 59 Tilde ~
60 61 At @
62 63 Dollar $
64 65 Question ?
66 68 MinusEq -=
68 70 PlusEq +=
70 72 StarEq *=
73 73 Eof 
