# Every kind of constant value.
args: decls main.zr
status: 0
=== file main.zr
enum Color { red, green }
NEG :: -5;
BIG :: 1 << 100;
F :: 1.50;
NF :: -2.5e3;
C :: Color.green;
T :: u16(7);
W :: i8(-128);
B :: false;
pub P :: 3;
=== stdout
module main.zr
enum Color priv
variant red 0
variant green 1
const NEG priv untyped -5
const BIG priv untyped 1267650600228229401496703205376
const F priv float 1.50
const NF priv float -2.5e3
const C priv main.Color main.Color.green
const T priv u16 7
const W priv i8 -128
const B priv bool false
const P pub untyped 3
