# The module name (the file's base name) and a dot before the function's name.
args: eval t.zr t.add 40 2
status: 0
=== file t.zr from basic.zr
=== stdout
ok 0x2a
