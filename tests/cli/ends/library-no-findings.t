# A library's own checks belong to its writers, which are not built yet: a
# clean library stops there with the usage text, after its bodies checked.
args: ends --lib t.zr
status: 2
=== file t.zr
ext i32 twice(i32 x) { ret x + x; }
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
