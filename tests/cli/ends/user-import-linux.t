# An import the program declares itself must be checked against what the
# Linux target provides: Beep is no import that target can serve.
args: ends --target linux t.zr
status: 1
=== file t.zr
@lib("kernel32") ext i32 Beep(u32 freq, u32 ms);
nul main() { }
=== stderr
t.zr:1:18: error: not supported on target linux: kernel32.Beep
