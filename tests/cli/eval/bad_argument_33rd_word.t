# Thirty-two plain words are the most; the 33rd is refused with its text.
args: eval t.zr f 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 -0x21
status: 2
=== file t.zr
i64 f() { ret 0; }
=== stderr
zarn: bad argument `-0x21`
