# The module name is the file's base name without .zr.
args: eval t.zr t.zr.add 1 2
status: 2
=== file t.zr from with_import.zr
=== stderr
zarn: no function `t.zr.add`
