# --max-pages takes a count of 1 or more.
args: build --max-pages 0 a.zr
status: 2
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
