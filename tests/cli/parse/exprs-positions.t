# The node dump of every expression kind, precedence levels, prefix operators
# over postfix chains, argument modes and literals.
args: parse --positions main.zr
status: 0
=== file main.zr escaped
void e() {
    v := 1 + 2 * 3 - a / b % c << 1 >> 2 & m | n ^ k;
    w := !ok && a != b || x == nil && -p.q < ~r;
    c := call(a, wr b, out c, ..rest,);
    d := *ptr[i];
    s := arr[1..n];
    t := f(0..=9);
    u := .Red;
    l := "a\x09b" + 'c' + 1.5e3 + 0x10 + true + false;
    g := m.sub.field(x)[2];
    h := &(a + b);
}
=== stdout
0 fn 0 1
1 type-name 0 0
1 body
2 let 5 5
3 binary 26
4 binary 24
5 binary 12
6 binary 8
7 int 7
7 binary 10
8 int 9
8 int 11
6 binary 22
7 binary 20
8 binary 18
9 binary 16
10 binary 14
11 ident 13
11 ident 15
10 ident 17
9 int 19
8 int 21
7 ident 23
5 ident 25
4 ident 27
2 let 29 29
3 binary 37
4 binary 33
5 unary 31
6 ident 32
5 binary 35
6 ident 34
6 ident 36
4 binary 41
5 binary 39
6 ident 38
6 nil 40
5 binary 46
6 unary 42
7 field 44
8 ident 43
6 unary 47
7 ident 48
2 let 50 50
3 call 53
4 ident 52
4 ident 54
4 ident 57
4 ident 60
4 ident 63
2 let 67 67
3 unary 69
4 index 71
5 ident 70
5 ident 72
2 let 75 75
3 index 78
4 ident 77
4 binary 80
5 int 79
5 ident 81
2 let 84 84
3 call 87
4 ident 86
4 binary 89
5 int 88
5 int 90
2 let 93 93
3 enumlit 95
2 let 98 98
3 binary 109
4 binary 107
5 binary 105
6 binary 103
7 binary 101
8 str 100
8 char 102
7 float 104
6 int 106
5 true 108
4 false 110
2 let 112 112
3 index 122
4 call 119
5 field 117
6 field 115
7 ident 114
5 ident 120
4 int 123
2 let 126 126
3 unary 128
4 binary 131
5 ident 130
5 ident 132
