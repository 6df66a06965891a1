# A fault inside f(3), called from g(5), called from h(1), is remembered:
# the second run is answered from the memo at once (one step, no frame).
# The first run's 19 steps: 1, then per frame its argument word and five ops,
# the last of f's the division that faults.
args: eval t.zr h 1 --repeat=2 --stats
status: 1
=== file t.zr
i64 f(i64 x) { ret 10 / (x - 3); }
i64 g(i64 y) { ret f(y - 2) + 1; }
i64 h(i64 z) { ret g(z + 4) + 1; }
=== stdout
fault divide
steps 19 calls 3 hits 0 depth 3
fault divide
steps 1 calls 0 hits 1 depth 0
