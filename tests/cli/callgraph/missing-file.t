# A root file that cannot be opened ends the command with status 2.
args: callgraph nothere.zr
status: 2
=== stderr
zarn: nothere.zr: No such file or directory (os error 2)
