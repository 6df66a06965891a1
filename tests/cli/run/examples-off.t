# The examples' runner is not needed when no example runs: with
# --tests=off a program whose functions carry examples is written.
args: build --tests=off --target linux -o p a.zr
run: ./p
status: 42
=== file a.zr
i32 twice(i32 x)
    test (4) == 8;
{
    ret x * 2;
}
i32 main() {
    ret twice(21);
}
