# --isa list followed by more is an ordinary command line whose
# command word --isa matches nothing.
args: --isa list x
status: 2
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
