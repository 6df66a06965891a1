# Blank lines count; a key given twice is reported at its second line.
args: build --resources r.txt -o p.exe main.zr
status: 1
=== file main.zr
i32 main() { ret 0; }
=== file r.txt
company Example Corp

  company	Other
=== stderr
r.txt:3: error: `company` is given twice
