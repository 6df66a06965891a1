# --header given twice.
args: build --lib --header a.h --header b.h -o a.obj a.zr
status: 2
=== stderr
zarn: `--header` is given twice
