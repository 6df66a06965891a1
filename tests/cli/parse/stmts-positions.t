# The node dump of every statement kind: locals, multiple targets, control
# flow, asm and the assignment operators.
args: parse --positions main.zr
status: 0
=== file main.zr
void body(i32 n) {
    i32 x = 1;
    [8]u8 buf;
    y := 2;
    z :: 3;
    a, b := pair();
    p.x, q[1] = pair();
    x += 2;
    x <<= 1;
    work(x);
    if x < 0 { ret; } elif x == 0 { brk; } else { nxt; }
    when debug { log(); } else when trace { } else { }
    for i in 0..n { }
    for x > 0 { x -= 1; }
    for @max(10) { }
    for { }
    vec v in data { v *= 2; }
    par for i in 0..=n { }
    par { }
    defer close(f);
    defer { }
    match x { 1, 2 { } else { ret 0; } 3 { } }
    { x = 0; }
    asm { mov rax, "q" }
    ret x, y;
}
=== stdout
0 fn 0 1
1 param 4
2 type-name 3 3
1 type-name 0 0
1 body
2 let 7 8
3 type-name 7 7
3 int 10
2 let 12 16
3 type-array 12
4 int 13
4 type-name 15 15
2 let 18 18
3 int 20
2 const 22
3 int 24
2 let-multi 26 26 28
3 call 31
4 ident 30
2 set-multi 34
3 field 35
4 ident 34
3 index 39
4 ident 38
4 int 40
3 call 44
4 ident 43
2 assign 48
3 ident 47
3 int 49
2 assign 52
3 ident 51
3 int 53
2 expr 55
3 call 56
4 ident 55
4 ident 57
2 if 60
3 binary 62
4 ident 61
4 int 63
3 body
4 ret 65
3 if 68
4 binary 70
5 ident 69
5 int 71
4 body
5 brk 73
4 block 77
5 nxt 78
2 when 81
3 ident 82
3 body
4 expr 84
5 call 85
6 ident 84
3 when 90
4 ident 91
4 body
4 block 95
2 for 97 98
3 binary 101
4 int 100
4 ident 102
3 body
2 while 105
3 binary 107
4 ident 106
4 int 108
3 body
4 assign 111
5 ident 110
5 int 112
2 loop 115
3 attr 117
4 int 119
3 body
2 loop 123
3 body
2 vec 126 127
3 ident 129
3 body
4 assign 132
5 ident 131
5 int 133
2 par 136
3 for 137 138
4 binary 141
5 int 140
5 ident 142
4 body
2 par 145
3 block 146
2 defer 148
3 expr 149
4 call 150
5 ident 149
5 ident 151
2 defer 154
3 block 155
2 match 157
3 ident 158
3 arm
4 int 160
4 int 162
4 body
3 arm
4 int 171
4 body
3 body
4 ret 167
5 int 168
2 block 175
3 assign 177
4 ident 176
4 int 178
2 asm 181 182 187
2 ret 188
3 tuple 189
4 ident 189
4 ident 191
