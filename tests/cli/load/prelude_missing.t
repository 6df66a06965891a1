# A prelude that cannot be opened is one error at the root's first token;
# the root's imports are still resolved.
args: build --prelude nope.zr main.zr
status: 1
=== file main.zr
  use nothere;
=== stderr
main.zr:1:3: error: the prelude `nope.zr` cannot be opened
main.zr:1:3: error: module `nothere` not found
