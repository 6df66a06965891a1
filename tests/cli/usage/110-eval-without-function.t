# eval needs a file and a function name.
args: eval a.zr
status: 2
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
