# --dll with --checked.
args: build --dll --checked -o a.dll a.zr
status: 2
=== stderr
zarn: `--dll` cannot be combined with `--checked`: a library cannot end the process of its caller
