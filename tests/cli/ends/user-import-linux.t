# An import the program declares itself must be checked against what the
# Linux target provides; that check is not built yet.
args: ends --target linux t.zr
status: 2
=== file t.zr
@lib("kernel32") ext i32 Beep(u32 freq, u32 ms);
nul main() { }
=== stderr
usage: zarn lex <file.zr>
       zarn parse [-j <threads>] [--positions] <file.zr>...
       zarn decls <file.zr>
       zarn build [-j <threads>] [-o <out.exe>] <file.zr>
