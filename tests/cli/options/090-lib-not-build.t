# --lib belongs to build and tree (ends, callgraph and examples accept it).
args: decls --lib a.zr
status: 2
=== stderr
zarn: `--lib` applies to `build` and `tree` only
