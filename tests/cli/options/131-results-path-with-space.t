# The results report cannot name a path with a blank.
args: build --results "my file.zr"
status: 2
=== stderr
zarn: `--results` does not support a path with a space: my file.zr
