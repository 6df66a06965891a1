# No command at all: the usage text.
args: 
status: 2
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
