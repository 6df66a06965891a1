# Declarations refused as a whole: unions and `when` blocks, names taken
# twice in one module (the first stays), predeclared names and names shaped
# like vector types, an enum without variants and a variant named twice.
args: decls decls.zr
status: 1
=== file decls.zr
union U { i32 a; }
when true { K :: 1; }
x :: 1;
nul x() { }
rec x { i32 a; }
nul cast() { }
bool :: 1;
rec f32x4 { i32 a; }
enum i8x3 { A }
enum Empty { }
enum Color { Red, Green, Red }
=== stderr
decls.zr:1:1: error: not supported by the stage-0 backend yet: `union` declarations
decls.zr:2:1: error: not supported by the stage-0 backend yet: `when` declarations
decls.zr:4:1: error: `x` is already declared in this module
decls.zr:5:1: error: `x` is already declared in this module
decls.zr:6:1: error: `cast` is a predeclared function and cannot be declared
decls.zr:7:1: error: `bool` is a predeclared type and cannot be declared
decls.zr:8:1: error: `f32x4` is a predeclared type and cannot be declared
decls.zr:9:1: error: `i8x3` has the shape of a vector type name and cannot be declared
decls.zr:10:1: error: enum `Empty` has no variants
decls.zr:11:26: error: variant `Red` is declared twice in `Color`
