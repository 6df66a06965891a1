# A program whose bodies check goes on to the code generator and the
# executable writer: status 0, nothing printed.
args: build t.zr
=== file t.zr
i32 twice(i32 v) { ret v * 2; }
i32 main() { ret 0; }
