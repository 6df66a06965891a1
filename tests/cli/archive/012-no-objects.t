# An archive name but no object: the command's usage line.
args: archive -o out.a
status: 2
=== stderr
usage: zarn1 archive -o <out.a|out.lib> <object>...
