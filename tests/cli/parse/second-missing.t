# Every file is opened before anything is printed: a missing second file
# gives status 2 and no tree of the first.
args: parse good.zr missing.zr
status: 2
=== file good.zr
K :: 1;
=== stderr
zarn: missing.zr: No such file or directory (os error 2)
