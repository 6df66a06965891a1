# --host given twice is reported before its other rules.
args: build --host h1 --host h2 --lib -o a.obj a.zr
status: 2
=== stderr
zarn: `--host` is given twice
