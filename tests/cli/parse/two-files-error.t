# With several files each tree follows a "// <path>" line; a parse error in
# the first file does not stop the second, and the status is 1.
args: parse bad.zr good.zr
status: 1
=== file bad.zr
i32 broken() { x = ; }
i32 fine() { ret 1; }
=== file good.zr
K :: 1;
=== stdout
// bad.zr
(fn fine () i32 (block (ret 1)))
// good.zr
(const K 1)
=== stderr
bad.zr:1:20: error: expected an expression, found `;`
