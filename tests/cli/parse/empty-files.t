# Files without declarations print nothing but their header line.
args: parse a.zr b.zr
status: 0
=== file a.zr
// nothing here
=== file b.zr escaped
=== stdout
// a.zr
// b.zr
