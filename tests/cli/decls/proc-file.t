# The loader reads a file whose size reads as 0 to its end as well: the
# parse error stands on line 2, after the text.
args: decls /proc/sys/kernel/ostype
status: 1
=== stderr
/proc/sys/kernel/ostype:2:1: error: expected a function name, found end of file
