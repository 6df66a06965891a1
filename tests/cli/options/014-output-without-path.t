# A valued option as the last word makes the command line invalid.
args: build a.zr -o
status: 2
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
