# `build` runs the examples before writing: a failing one ends the build
# with status 1 and no report without --results.
args: build --target linux -o p add.zr
status: 1
=== file add.zr
i32 main() { ret 0; }
u8 low(u8 a)
    test (255) == 254, "keeps the low bits";
{
    ret a;
}
=== stderr
add.zr:3:5: error: example failed: `low(255)` returned 255, expected 254 (keeps the low bits)
zarn: examples: 1 run, 0 skipped, 1 failed
