# A call with a string argument (a pointer word) is never memoised: the
# second run is entered again.
args: eval t.zr name s:hi --repeat=2 --stats
status: 0
=== file t.zr
[]u8 name([]u8 s) { ret s; }
=== stdout
ok bytes 6869
steps 6 calls 1 hits 0 depth 1
ok bytes 6869
steps 6 calls 1 hits 0 depth 1
