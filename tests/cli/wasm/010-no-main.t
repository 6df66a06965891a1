# A program without `main` is one line naming the file; what its bodies
# report is not printed, and nothing is written.
args: build --target wasm32 -o p.wasm a.zr
files-after: a.zr
status: 1
=== file a.zr
i32 f() { ret undefined_name; }
=== stderr
a.zr: error: the program has no `main` function
