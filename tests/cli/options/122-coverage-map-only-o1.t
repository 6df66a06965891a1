# The message names --coverage-map-only when it is given.
args: build --coverage --coverage-map-only -O1 a.zr
status: 2
=== stderr
zarn: `--coverage-map-only` does not support `-O1` yet
