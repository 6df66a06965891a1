# A generated file reports size 0 but has content: it is read to its end.
args: lex /proc/sys/kernel/ostype
=== stdout
0 5 Ident Linux
6 6 Eof 
