# The analyses run only on request: `build` alone reports no loop.
args: build t.zr
status: 2
=== file t.zr
nul spin() {
    for { }
}
nul main() { }
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
