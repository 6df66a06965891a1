# Every function the header cannot declare is reported at its name, the
# others are still checked; the build ends with status 1.
args: build --lib --target linux -o m.o --header my-lib.h m.zr
status: 1
=== file m.zr
rec Point { i32 x; i32 y; }
ext i32 signed(i32 a) { ret a; }
ext i32 ok(i32 a) { ret a; }
ext i32 ZARN_MY_LIB_H() { ret 0; }
ext *Point corner(*Point p, *bool b) { ret p; }
ext i32 take(*Point p, *[]u8 s, i32 k) { ret k; }
=== stderr
m.zr:2:9: error: cannot declare `signed` in a C header: it is a keyword of C
m.zr:4:9: error: cannot declare `ZARN_MY_LIB_H` in a C header: it is a macro that the header defines
m.zr:5:12: error: cannot declare `corner` in a C header: its result has the type `*Point`, which has no C form; use integers, floats and pointers to them or to `nul`
m.zr:6:9: error: cannot declare `take` in a C header: its parameter `p` has the type `*Point`, which has no C form; use integers, floats and pointers to them or to `nul`
m.zr:6:9: error: cannot declare `take` in a C header: its parameter `s` has the type `*[]u8`, which has no C form; use integers, floats and pointers to them or to `nul`
