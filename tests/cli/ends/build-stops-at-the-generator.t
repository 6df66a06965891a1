# Without `ends` a clean program goes on to machine code, which is not built
# yet: the usage text and 2.
args: build t.zr
status: 2
=== file t.zr
nul main() { }
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
