# `embed` reads a file beside the module into the function's constant data
# (rodata + hi); a directory, a missing file and a non-ASCII path are
# refused with the file's path, bytes outside 32..126 written as \xNN.
args: ir t.zr
status: 1
=== file t.zr
[]u8 data() { ret embed("data.bin"); }
[]u8 both() { s := "ab"; ret embed("data.bin"); }
[]u8 directory() { ret embed("sub"); }
[]u8 missing() { ret embed("missing.bin"); }
[]u8 latin() { ret embed("caf\xe9.bin"); }
[]u8 control() { ret embed("a\x01b"); }
[]u8 not_literal(*u8 p) { ret embed(p); }
=== file data.bin
hello
=== file sub/inside.bin
x
=== stdout
fn t.data
  %1 rodata off 0 len 6
  %2 hi
  %3 ret %1 %2
fn t.both
  %1 rodata off 0 len 2
  %2 hi
  %3 var var0 words 2
  %4 stv var0 %1 %2 []u8
  %5 rodata off 2 len 6
  %6 hi
  %7 ret %5 %6
  %8 scope slots 0
=== stderr
t.zr:3:30: error: cannot embed `sub`: not a regular file
t.zr:4:28: error: cannot embed `missing.bin`: the file cannot be read
t.zr:5:26: error: cannot embed `caf\xe9.bin`: only ASCII paths are supported
t.zr:6:28: error: cannot embed `a\x01b`: the file cannot be read
t.zr:7:37: error: `embed` takes a string literal naming the file
