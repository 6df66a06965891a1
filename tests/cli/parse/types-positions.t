# The node dump of every type form, including function types with access
# modes, tuples and the generic forms the parser accepts.
args: parse --positions main.zr
status: 0
=== file main.zr
rec All {
    m.inner.T dotted;
    *i32 ptr;
    []u8 slice;
    [N * 2]f32 arr;
    soa [4]Point cols;
    aos []Point rows;
    i32 fn(wr i32, out u8, f64) cb;
    i32 fn() fn(i32) curried;
    (i32, *u8) pair;
    (i32) grouped;
}
rec Box($T) { $T item; }
Vec(i32) make($T, Num $U y, rec $R r) { [$n]u8 a; Map(i32, []u8) m; f([]u8, $T); ret v; }
=== stdout
0 rec 0 1
1 field-decl 8
2 type-name 3 7
1 field-decl 12
2 type-ptr 10
3 type-name 11 11
1 field-decl 17
2 type-slice 14
3 type-name 16 16
1 field-decl 25
2 type-array 19
3 binary 21
4 ident 20
4 int 22
3 type-name 24 24
1 field-decl 32
2 type-soa 27
3 type-array 28
4 int 29
4 type-name 31 31
1 field-decl 38
2 type-aos 34
3 type-slice 35
4 type-name 37 37
1 field-decl 51
2 type-fn 41
3 type-name 44 44
3 type-name 47 47
3 type-name 49 49
3 type-name 40 40
1 field-decl 61
2 type-fn 57
3 type-name 59 59
3 type-fn 54
4 type-name 53 53
1 field-decl 69
2 type-tuple 63
3 type-name 64 64
3 type-ptr 66
4 type-name 67 67
1 field-decl 74
2 type-name 72 72
0 rec 77 78
1 type-generic 80
1 field-decl 86
2 type-generic 84
0 fn 89 93
1 param 95
2 type-generic 95
1 param 101
2 type-generic 99 98
1 param 106
2 type-generic 104 103
1 type-inst 90
2 type-name 89 89
2 ident 91
1 body
2 let 109 114
3 type-array 109
4 generic-len 110
4 type-name 113 113
2 let 116 124
3 type-inst 117
4 type-name 116 116
4 ident 118
4 type-slice 120
5 type-name 122 122
2 expr 126
3 call 127
4 ident 126
4 type-slice 128
5 type-name 130 130
4 type-generic 132
2 ret 136
3 ident 137
