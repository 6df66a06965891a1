# A name no function bears.
args: eval t.zr sub 1 2
status: 2
=== file t.zr from with_import.zr
=== stderr
zarn: no function `sub`
