# A file's generic constructs are recorded before its use errors; printing
# sorts them by position, so lines and columns come out right.
args: build main.zr
status: 1
=== file main.zr
use nothere;
nul f($T a) {}
use also_missing;
=== stderr
main.zr:1:1: error: module `nothere` not found
main.zr:2:7: error: generics are not supported yet: the compile-time parameter `$T`
main.zr:3:1: error: module `also_missing` not found
