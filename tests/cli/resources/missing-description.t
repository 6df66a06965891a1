# A description that cannot be read: status 2, nothing written.
args: build --resources none.txt -o p.exe main.zr
status: 2
=== file main.zr
i32 main() { ret 0; }
=== stderr
zarn: none.txt: cannot read the resource description
