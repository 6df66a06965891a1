# archive needs -o; no other option is checked for it.
args: archive --prelude p.zr --prelude q.zr a.o b.o
status: 2
=== stderr
usage: zarn1 archive -o <out.a|out.lib> <object>...
