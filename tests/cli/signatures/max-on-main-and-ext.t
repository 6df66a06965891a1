# `@max` is refused on main of the root file and on `ext` functions, and
# once written, a second one is refused; main of another module may have it.
args: decls main.zr
status: 1
=== file main.zr
use other;
@max(2) i32 main() { ret 0; }
@max(2) @lib("k") ext i32 imported(i32 n);
@max(2) @max(3) i32 twice(i32 n) { ret n; }
=== file other.zr
@max(2) i32 main() { ret main(); }
=== stderr
main.zr:2:1: error: `@max` cannot go on an exported function or on `main`, whose signature is fixed; move the recursion into a helper and put `@max` on the helper
main.zr:3:1: error: `@max` cannot go on an exported function or on `main`, whose signature is fixed; move the recursion into a helper and put `@max` on the helper
main.zr:4:9: error: a function takes `@max` once
