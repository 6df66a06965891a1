# Errors inside function-typed fields are reported, never lost: an array
# of a record in a function type is checked against the 1 GiB limit after
# layout, a returned array is refused, and a length that needs the size of
# its own record is a cycle.
args: decls main.zr
status: 1
=== file main.zr
rec Big { nul fn([67108865]Big) f; u64 x; }
rec Ret { [1]Ret fn() g; }
rec Size { *(nul fn([size_of(Size)]u8)) f; i32 x; }
=== stderr
main.zr:1:33: error: `[67108865]Big` is larger than the stage-0 limit of 1 GiB for one array
main.zr:2:23: error: not supported by the stage-0 backend yet: returning an array
main.zr:3:41: error: record `Size` contains itself; a field of its own type must be a pointer or a slice
