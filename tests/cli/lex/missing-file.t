args: lex nothere.zr
status: 2
=== stderr
zarn: nothere.zr: No such file or directory (os error 2)
