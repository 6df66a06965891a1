# No -o at all: the command's usage line.
args: archive f.obj
status: 2
=== stderr
usage: zarn1 archive -o <out.a|out.lib> <object>...
