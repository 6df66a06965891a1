# A header that cannot be written: the system's message for its path.
args: build --lib --target linux -o m.o --header missing/m.h m.zr
status: 2
=== file m.zr
ext i32 one() { ret 1; }
=== stderr
zarn: missing/m.h: No such file or directory (os error 2)
