# Passing examples let the build go on; the summary counts them.
args: build --target linux -o p a.zr
=== file a.zr
i32 twice(i32 x)
    test (4) == 8;
    test (-3) == -6;
{
    ret x * 2;
}
i32 main() {
    ret twice(21);
}
=== stderr
zarn: examples: 2 run, 0 skipped, 0 failed
