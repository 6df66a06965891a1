# A body that does not check is the run's fault compile; its diagnostics
# stay in the interpreter and are not printed.
args: eval t.zr bad 1
status: 1
=== file t.zr
i64 bad(i64 x) { ret x + missing; }
=== stdout
fault compile
