# Coverage with --checked.
args: build --coverage --checked a.zr
status: 2
=== stderr
zarn: `--coverage` cannot be combined with `--checked` yet
