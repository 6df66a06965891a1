# Contract lines of a function: assume with and without a message, examples
# with an expected value or failure.
args: parse main.zr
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
(fn half ((x i32) (wr y i32)) i32 (assume (>= x 0)) (assume (< x 100) "small") (test (4 (wr 1)) == 2) (test (3 0) == 1 "odd") (test ((- 1) (.. rest)) fails) (test (0 0) fails "zero") (block (ret (/ x 2))))
