# The node dump of contract lines: assume with and without a message,
# examples with an expected value or failure.
args: parse --positions main.zr
status: 0
=== file main.zr
i32 half(i32 x, wr i32 y)
    assume x >= 0;
    assume x < 100, "small";
    test(4, wr 1) == 2;
    test(3, 0) == 1, "odd";
    test(-1, ..rest) fails;
    test(0, 0) fails, "zero";
{
    ret x / 2;
}
=== stdout
0 fn 0 1
1 param 4
2 type-name 3 3
1 param 8
2 type-name 7 7
1 type-name 0 0
1 assume 10 0
2 binary 12
3 ident 11
3 int 13
1 assume 15 20
2 binary 17
3 ident 16
3 int 18
1 example 22 0
2 int 24
2 int 27
2 int 30
1 example 32 41
2 int 34
2 int 36
2 int 39
1 example-fails 43 0
2 unary 45
3 int 46
2 ident 49
1 example-fails 53 61
2 int 55
2 int 57
1 body
2 ret 64
3 binary 66
4 ident 65
4 int 67
