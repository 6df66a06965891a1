# A clean library's findings are reported, `ends` ends with 0 and nothing is
# written or run.
args: ends --lib t.zr
files-after: t.zr
status: 0
=== file t.zr
ext u64 fact(u64 n)
    test (3) == 7;
{
    if n == 0 { ret 1; }
    ret n * fact(n - 1);
}
=== stderr
t.zr:5:13: would be an error: `fact` is exported and recurses; move the recursion into a helper that `fact` calls
