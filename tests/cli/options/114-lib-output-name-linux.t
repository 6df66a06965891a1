# A Linux library is named .o (or .a for an archive).
args: build --target linux --lib -o a.obj x.zr
status: 2
=== stderr
zarn: `--lib` writes an object file; name it with `-o <file>.o`
