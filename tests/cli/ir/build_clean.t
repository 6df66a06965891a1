# A program whose bodies check stops where the code generator would start,
# which is not built yet: usage text, status 2.
args: build t.zr
status: 2
=== file t.zr
i32 twice(i32 v) { ret v * 2; }
i32 main() { ret 0; }
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
