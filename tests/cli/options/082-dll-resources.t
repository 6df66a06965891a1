# --dll with --resources.
args: build --dll --resources r.txt -o a.dll a.zr
status: 2
=== stderr
zarn: `--dll` cannot be combined with `--resources`
