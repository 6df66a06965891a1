# An error in an `assume` condition, found in the check the build adds to
# the body, is reported once, at the condition's own token.
args: build --checked --target linux h.zr -o h
status: 1
=== file h.zr
i32 f(i32 x) assume x > true; { ret x; }
i32 main() { ret f(1); }
=== stderr
h.zr:1:23: error: `>` needs operands of the same type, found `i32` and `bool`
