# The stream path is tested after the positional arguments.
args: examples --tree --stream "my stream.zrtree"
status: 2
=== stderr
zarn: `--results` does not support a path with a space: my stream.zrtree
