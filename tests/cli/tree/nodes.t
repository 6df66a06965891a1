# The node schema: the header line, then the 162 lines of the schema.
args: nodes
status: 0
=== stdout
nodes 4
kind 1 IDENT expr name
kind 2 INT expr literal
kind 3 FLOAT expr literal
kind 4 STR expr literal
kind 5 CHAR expr literal
kind 6 TRUE expr none
kind 7 FALSE expr none
kind 8 NIL expr none
kind 9 ENUMLIT expr name
kind 10 UNARY expr operator
  choices - ! ~ * &
  slot 0 operand one expr
kind 11 BINARY expr operator
  choices .. ..= || && == != < <= > >= + - | ^ * / % << >> &
  slot 0 left one expr
  slot 1 right one expr
kind 12 CALL expr none
  slot 0 callee one expr
  slot 1 args list expr modes
kind 13 TUPLE expr none
  slot 0 values list expr
kind 14 INDEX expr none
  slot 0 base one expr
  slot 1 index one expr
kind 15 FIELD expr name
  slot 0 base one expr
kind 16 T_NAME type path
kind 17 T_GENERIC type name
kind 18 T_PTR type none
  slot 0 inner one type
kind 19 T_SLICE type none
  slot 0 inner one type
kind 20 T_ARRAY type none
  slot 0 length one expr
  slot 1 element one type
kind 21 T_SOA type none
  slot 0 inner one type
kind 22 T_AOS type none
  slot 0 inner one type
kind 23 T_FN type none
  slot 0 result one type
  slot 1 params list type modes
kind 24 T_TUPLE type none
  slot 0 types list type
kind 25 LET stmt name
  slot 0 type opt type
  slot 1 init opt expr
kind 26 LETMULTI stmt none
  slot 0 names list NAME
  slot 1 value one expr
kind 27 CONST stmt name
  slot 0 value one expr
kind 28 RET stmt none
  slot 0 value opt expr
kind 29 BRK stmt none
kind 30 NXT stmt none
kind 31 DEFER stmt none
  slot 0 body one stmt
kind 32 IF stmt none
  slot 0 condition one expr
  slot 1 then one BLOCK
  slot 2 else opt IF,BLOCK
kind 33 FOR stmt none
  slot 0 iterated opt expr
  slot 1 variable opt NAME
  slot 2 body one BLOCK
  slot 3 attrs list ATTR
kind 34 VEC stmt none
  slot 0 iterated one expr
  slot 1 variable one NAME
  slot 2 body one BLOCK
kind 35 PAR stmt none
  slot 0 body one VEC,FOR,BLOCK
kind 36 MATCH stmt none
  slot 0 subject one expr
  slot 1 arms list ARM
  slot 2 else opt BLOCK
kind 37 WHEN stmt none
  slot 0 condition one expr
  slot 1 then one BLOCK
  slot 2 else opt WHEN,BLOCK
kind 38 ASM stmt raw
kind 39 BLOCK stmt none
  slot 0 statements list stmt
kind 40 ASSIGN stmt operator
  choices = += -= *= /= %= &= |= ^= <<= >>=
  slot 0 place one expr
  slot 1 value one expr
kind 41 ASSIGNMULTI stmt none
  slot 0 places list expr
  slot 1 value one expr
kind 42 EXPR stmt none
  slot 0 expr one expr
kind 43 ARM part none
  slot 0 patterns list expr
  slot 1 body one BLOCK
kind 44 ATTR part name
  slot 0 args list expr
kind 45 PARAM part name
  flag 0 wr excludes out
  flag 1 out excludes wr
  flag 2 variadic
  slot 0 type one type
  slot 1 attrs list ATTR
kind 46 FIELDDECL part name
  slot 0 type one type
  slot 1 attrs list ATTR
kind 47 D_USE decl path
  flag 0 pub
  slot 0 attrs list ATTR
kind 48 D_CONST decl name
  flag 0 pub
  slot 0 attrs list ATTR
  slot 1 value one expr
kind 49 D_FN decl name
  flag 0 pub
  slot 0 attrs list ATTR
  flag 1 ext
  slot 1 result one type
  slot 2 params list PARAM
  slot 3 body opt BLOCK
  flag 3 contract
  slot 4 contracts list ASSUME,EXAMPLE,EXFAIL
kind 50 D_REC decl name
  flag 0 pub
  slot 0 attrs list ATTR
  slot 1 fields list FIELDDECL
kind 51 D_UNION decl name
  flag 0 pub
  slot 0 attrs list ATTR
  slot 1 fields list FIELDDECL
kind 52 D_ENUM decl name
  flag 0 pub
  slot 0 attrs list ATTR
  slot 1 variants list NAME
kind 53 D_WHEN decl none
  flag 0 pub
  slot 0 attrs list ATTR
  slot 1 condition one expr
  slot 2 then list decl
  slot 3 else list decl
kind 54 D_TEST decl literal
  flag 0 pub
  slot 0 attrs list ATTR
  slot 1 body one BLOCK
kind 55 D_BENCH decl literal
  flag 0 pub
  slot 0 attrs list ATTR
  slot 1 body one BLOCK
kind 56 FILE file none
  slot 0 declarations list decl
kind 57 NAME part name
kind 58 ASSUME part none
  slot 0 condition one expr
  slot 1 message opt STR
kind 59 EXAMPLE part none
  slot 0 arguments list expr modes
  slot 1 value one expr
  slot 2 message opt STR
kind 60 EXFAIL part none
  slot 0 arguments list expr modes
  slot 1 message opt STR
