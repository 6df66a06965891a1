# Coverage with a library that passes the --lib rules.
args: build --coverage-map-only --lib -o a.obj a.zr
status: 2
=== stderr
zarn: `--coverage-map-only` cannot be combined with `--lib` yet
