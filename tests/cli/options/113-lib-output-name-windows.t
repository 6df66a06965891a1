# A Windows library is named .obj (or .lib for an archive).
args: build --lib -o a.bin x.zr
status: 2
=== stderr
zarn: `--lib` writes an object file; name it with `-o <file>.obj`
