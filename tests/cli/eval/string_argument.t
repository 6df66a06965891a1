# s:hello passes a pointer to the five bytes and the length 5; the slice comes back.
args: eval t.zr name s:hello
status: 0
=== file t.zr from basic.zr
=== stdout
ok bytes 68656c6c6f
