# The register notes of --alloc are not built yet: usage text, status 2.
args: ir --alloc t.zr
status: 2
=== file t.zr
i32 main() { ret 0; }
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
