# An array behind a pointer to a record not yet laid out is size-checked
# at the end of collection and reported once; exactly 1 GiB passes.
args: decls main.zr
status: 1
=== file main.zr
rec Big { *[1000000000]Big next; }
rec Edge { *[134217728]Edge next; }
i32 main() { ret 0; }
=== stderr
main.zr:1:28: error: `[1000000000]Big` is larger than the stage-0 limit of 1 GiB for one array
