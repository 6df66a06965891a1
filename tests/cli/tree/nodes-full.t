# A failed write of the schema is a failure, not silence.
args: nodes
stdout: /dev/full
status: 2
=== stderr
zarn: standard output: No space left on device (os error 28)
