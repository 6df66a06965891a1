# A missing module ends the command after loading.
args: decls main.zr
status: 1
=== file main.zr
use missing;
i32 main() { ret 0; }
=== stderr
main.zr:1:1: error: module `missing` not found
