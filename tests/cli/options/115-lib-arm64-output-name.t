# On linux-arm64 the output name is checked first.
args: build --target linux-arm64 --lib -o x.bin a.zr
status: 2
=== stderr
zarn: `--lib` writes an object file; name it with `-o <file>.o`
