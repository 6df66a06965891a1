# Imported functions have no body to run and are not found.
args: eval t.zr outside 1
status: 2
=== file t.zr from with_import.zr
=== stderr
zarn: no function `outside`
