# One argument word for two parameter words: the run faults, the command ends with 1.
args: eval t.zr add 2
status: 1
=== file t.zr from basic.zr
=== stdout
fault unsupported
