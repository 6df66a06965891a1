/*
 * Turns compact opcode texts into a direct lookup table for x86 decoding. Setup joins the thirteen
 * texts into one buffer, walks it line by line, and writes an entry into each index slot a line
 * covers; a slot is picked by prefix, opcode map, opcode byte and a three-bit reg value. An entry
 * holds the line's offset in the joined text plus one in its low 24 bits and the number of the
 * chosen mnemonic above them, so zero means no line. The field and item helpers split lines by the
 * same rules the parser uses.
 */
#include "x64/optables.h"

#include <cstring>

namespace x64 {

namespace {

// The thirteen texts, in the order they are joined. Every line ends in a
// newline; together 5,245 bytes in 252 lines.
constexpr char x86_text_alu[] =
    "00*8 add,or,adc,sbb,and,sub,xor,cmp Eb,Gb\n"
    "01*8 add,or,adc,sbb,and,sub,xor,cmp Ev,Gv\n"
    "02*8 add,or,adc,sbb,and,sub,xor,cmp Gb,Eb\n"
    "03*8 add,or,adc,sbb,and,sub,xor,cmp Gv,Ev\n"
    "04*8 add,or,adc,sbb,and,sub,xor,cmp AL,Ib\n"
    "05*8 add,or,adc,sbb,and,sub,xor,cmp rA,Iz\n"
    "80/* add,or,adc,sbb,and,sub,xor,cmp Eb,Ib\n"
    "81/* add,or,adc,sbb,and,sub,xor,cmp Ev,Iz\n"
    "83/* add,or,adc,sbb,and,sub,xor,cmp Ev,Is\n";

// 50..57 gives eight opcodes one identical entry, so the entry does not tell them apart; in x86
// the register sits in the low three bits of the opcode. 8f/0 fills reg value 0 alone, while a
// bare opcode fills all eight.
constexpr char x86_text_moves[] =
    "50..57 push Zq\n"
    "58..5f pop Zq\n"
    "63 movsxd Gv,Td\n"
    "68 push Iz\n"
    "69 imul Gv,Ev,Iz\n"
    "6a push Is\n"
    "6b imul Gv,Ev,Is\n"
    "84 test Eb,Gb\n"
    "85 test Ev,Gv\n"
    "86 xchg Eb,Gb\n"
    "87 xchg Ev,Gv\n"
    "88 mov Eb,Gb\n"
    "89 mov Ev,Gv\n"
    "8a mov Gb,Eb\n"
    "8b mov Gv,Ev\n"
    "8d lea Gv,Mm\n"
    "8f/0 pop Eq\n"
    "90..97 xchg Zv,rA\n"
    "98 cbw/cwde/cdqe\n"
    "99 cwd/cdq/cqo\n";

constexpr char x86_text_strings[] =
    "a4 movsb\n"
    "a5 movs Sv\n"
    "a6 cmpsb\n"
    "a7 cmps Sv\n"
    "a8 test AL,Ib\n"
    "a9 test rA,Iz\n"
    "aa stosb\n"
    "ab stos Sv\n"
    "ae scasb\n"
    "af scas Sv\n";

constexpr char x86_text_mov_imm[] =
    "b0..b7 mov Zb,Ib\n"
    "b8..bf mov Zv,Iv\n"
    "c6/0 mov Eb,Ib\n"
    "c7/0 mov Ev,Iz\n";

// The place in the list is the reg value, so shl stands at both 4 and 6: dropping the second would
// move sar from 7 to 6.
constexpr char x86_text_shifts[] =
    "c0/* rol,ror,rcl,rcr,shl,shr,shl,sar Eb,Ib\n"
    "c1/* rol,ror,rcl,rcr,shl,shr,shl,sar Ev,Ib\n"
    "d0/* rol,ror,rcl,rcr,shl,shr,shl,sar Eb,I1\n"
    "d1/* rol,ror,rcl,rcr,shl,shr,shl,sar Ev,I1\n"
    "d2/* rol,ror,rcl,rcr,shl,shr,shl,sar Eb,CL\n"
    "d3/* rol,ror,rcl,rcr,shl,shr,shl,sar Ev,CL\n";

// The sixteen conditions stand in the order of the opcode's low four bits, so 0f84 takes item 4,
// je. Opcode ff is shared with the unary text; the two can be apart because each line fills its
// own reg slot.
constexpr char x86_text_control[] =
    "70*1 jo,jno,jb,jae,je,jne,jbe,ja,js,jns,jp,jnp,jl,jge,jle,jg Jb\n"
    "c2 ret Iw\n"
    "c3 ret\n"
    "c9 leave\n"
    "cc int3\n"
    "e8 call Jz\n"
    "e9 jmp Jz\n"
    "eb jmp Jb\n"
    "ff/2 call Eq\n"
    "ff/4 jmp Eq\n"
    "ff/6 push Eq\n"
    "0f80*1 jo,jno,jb,jae,je,jne,jbe,ja,js,jns,jp,jnp,jl,jge,jle,jg Jz\n"
    "0f90*1 seto,setno,setb,setae,sete,setne,setbe,seta,sets,setns,setp,setnp,setl,setge,setle,setg Eb\n"
    "0f40*1 cmovo,cmovno,cmovb,cmovae,cmove,cmovne,cmovbe,cmova,cmovs,cmovns,cmovp,cmovnp,cmovl,cmovge,cmovle,cmovg Gv,Ev\n"
    "0f0b ud2\n";

constexpr char x86_text_unary[] =
    "f6/0 test Eb,Ib\n"
    "f6/2 not Eb\n"
    "f6/3 neg Eb\n"
    "f6/4 mul Eb\n"
    "f6/5 imul Eb\n"
    "f6/6 div Eb\n"
    "f6/7 idiv Eb\n"
    "f7/0 test Ev,Iz\n"
    "f7/2 not Ev\n"
    "f7/3 neg Ev\n"
    "f7/4 mul Ev\n"
    "f7/5 imul Ev\n"
    "f7/6 div Ev\n"
    "f7/7 idiv Ev\n"
    "fe/0 inc Eb\n"
    "fe/1 dec Eb\n"
    "ff/0 inc Ev\n"
    "ff/1 dec Ev\n";

// A prefix leads to separate slots, so 0fbc is bsf and f3:0fbc is tzcnt without either overwriting
// the other.
constexpr char x86_text_0f_int[] =
    "0f1f/0 nop Ev\n"
    "0faf imul Gv,Ev\n"
    "0fb6 movzx Gv,Tb\n"
    "0fb7 movzx Gv,Tw\n"
    "0fbe movsx Gv,Tb\n"
    "0fbf movsx Gv,Tw\n"
    "0fa3 bt Ev,Gv\n"
    "0fab bts Ev,Gv\n"
    "0fb3 btr Ev,Gv\n"
    "0fbb btc Ev,Gv\n"
    "0fba/4 bt Ev,Ib\n"
    "0fba/5 bts Ev,Ib\n"
    "0fba/6 btr Ev,Ib\n"
    "0fba/7 btc Ev,Ib\n"
    "0fa4 shld Ev,Gv,Ib\n"
    "0fa5 shld Ev,Gv,CL\n"
    "0fac shrd Ev,Gv,Ib\n"
    "0fad shrd Ev,Gv,CL\n"
    "0fbc bsf Gv,Ev\n"
    "0fbd bsr Gv,Ev\n"
    "f3:0fbc tzcnt Gv,Ev\n"
    "f3:0fbd lzcnt Gv,Ev\n"
    "f3:0fb8 popcnt Gv,Ev\n"
    "0fc8..0fcf bswap Zv\n"
    "0fb0 cmpxchg Eb,Gb\n"
    "0fb1 cmpxchg Ev,Gv\n"
    "0fc0 xadd Eb,Gb\n"
    "0fc1 xadd Ev,Gv\n"
    "0fae/6 mfence Kb\n"
    "f3:90 pause\n";

// The slash in movd/movq is part of one item; the parser splits mnemonics at commas alone.
constexpr char x86_text_sse_moves[] =
    "0f10 movups Vx,Wo\n"
    "66:0f10 movupd Vx,Wo\n"
    "f3:0f10 movss Vx,Wd\n"
    "f2:0f10 movsd Vx,Wq\n"
    "0f11 movups Wo,Vx\n"
    "66:0f11 movupd Wo,Vx\n"
    "f3:0f11 movss Wd,Vx\n"
    "f2:0f11 movsd Wq,Vx\n"
    "0f28 movaps Vx,Wo\n"
    "66:0f28 movapd Vx,Wo\n"
    "0f29 movaps Wo,Vx\n"
    "66:0f29 movapd Wo,Vx\n"
    "66:0f6e movd/movq Vx,Ty\n"
    "66:0f7e movd/movq Ty,Vx\n"
    "f3:0f7e movq Vx,Wq\n"
    "66:0fd6 movq Wq,Vx\n"
    "66:0f6f movdqa Vx,Wo\n"
    "f3:0f6f movdqu Vx,Wo\n"
    "66:0f7f movdqa Wo,Vx\n"
    "f3:0f7f movdqu Wo,Vx\n";

constexpr char x86_text_sse_arith[] =
    "0f51 sqrtps Vx,Wo\n"
    "66:0f51 sqrtpd Vx,Wo\n"
    "f3:0f51 sqrtss Vx,Wd\n"
    "f2:0f51 sqrtsd Vx,Wq\n"
    "0f58 addps Vx,Wo\n"
    "66:0f58 addpd Vx,Wo\n"
    "f3:0f58 addss Vx,Wd\n"
    "f2:0f58 addsd Vx,Wq\n"
    "0f59 mulps Vx,Wo\n"
    "66:0f59 mulpd Vx,Wo\n"
    "f3:0f59 mulss Vx,Wd\n"
    "f2:0f59 mulsd Vx,Wq\n"
    "0f5c subps Vx,Wo\n"
    "66:0f5c subpd Vx,Wo\n"
    "f3:0f5c subss Vx,Wd\n"
    "f2:0f5c subsd Vx,Wq\n"
    "0f5d minps Vx,Wo\n"
    "66:0f5d minpd Vx,Wo\n"
    "f3:0f5d minss Vx,Wd\n"
    "f2:0f5d minsd Vx,Wq\n"
    "0f5e divps Vx,Wo\n"
    "66:0f5e divpd Vx,Wo\n"
    "f3:0f5e divss Vx,Wd\n"
    "f2:0f5e divsd Vx,Wq\n"
    "0f5f maxps Vx,Wo\n"
    "66:0f5f maxpd Vx,Wo\n"
    "f3:0f5f maxss Vx,Wd\n"
    "f2:0f5f maxsd Vx,Wq\n"
    "0f54 andps Vx,Wo\n"
    "66:0f54 andpd Vx,Wo\n"
    "0f55 andnps Vx,Wo\n"
    "66:0f55 andnpd Vx,Wo\n"
    "0f56 orps Vx,Wo\n"
    "66:0f56 orpd Vx,Wo\n"
    "0f57 xorps Vx,Wo\n"
    "66:0f57 xorpd Vx,Wo\n"
    "0fc2 cmpps Vx,Wo,Ib\n"
    "66:0fc2 cmppd Vx,Wo,Ib\n"
    "0fc6 shufps Vx,Wo,Ib\n";

constexpr char x86_text_sse_convert[] =
    "f3:0f2a cvtsi2ss Vx,Ty\n"
    "f2:0f2a cvtsi2sd Vx,Ty\n"
    "f3:0f2c cvttss2si Gy,Wd\n"
    "f2:0f2c cvttsd2si Gy,Wq\n"
    "f3:0f2d cvtss2si Gy,Wd\n"
    "f2:0f2d cvtsd2si Gy,Wq\n"
    "0f2e ucomiss Vx,Wd\n"
    "66:0f2e ucomisd Vx,Wq\n"
    "0f2f comiss Vx,Wd\n"
    "66:0f2f comisd Vx,Wq\n"
    "0f5a cvtps2pd Vx,Wq\n"
    "66:0f5a cvtpd2ps Vx,Wo\n"
    "f3:0f5a cvtss2sd Vx,Wd\n"
    "f2:0f5a cvtsd2ss Vx,Wq\n"
    "0f5b cvtdq2ps Vx,Wo\n"
    "66:0f5b cvtps2dq Vx,Wo\n"
    "f3:0f5b cvttps2dq Vx,Wo\n"
    "f3:0fe6 cvtdq2pd Vx,Wq\n";

constexpr char x86_text_sse_int[] =
    "66:0fef pxor Vx,Wo\n"
    "66:0feb por Vx,Wo\n"
    "66:0fdb pand Vx,Wo\n"
    "66:0fdf pandn Vx,Wo\n"
    "66:0f76 pcmpeqd Vx,Wo\n"
    "66:0f62 punpckldq Vx,Wo\n"
    "66:0f6c punpcklqdq Vx,Wo\n"
    "66:0fd4 paddq Vx,Wo\n"
    "66:0ffe paddd Vx,Wo\n"
    "66:0ffa psubd Vx,Wo\n"
    "66:0ffb psubq Vx,Wo\n"
    "66:0ffc paddb Vx,Wo\n"
    "66:0ffd paddw Vx,Wo\n"
    "66:0ff8 psubb Vx,Wo\n"
    "66:0ff9 psubw Vx,Wo\n"
    "66:0f74 pcmpeqb Vx,Wo\n"
    "66:0f75 pcmpeqw Vx,Wo\n"
    "66:0f64 pcmpgtb Vx,Wo\n"
    "66:0f65 pcmpgtw Vx,Wo\n"
    "66:0f66 pcmpgtd Vx,Wo\n"
    "66:0fd5 pmullw Vx,Wo\n"
    "66:0ff4 pmuludq Vx,Wo\n"
    "66:0fd8 psubusb Vx,Wo\n"
    "66:0fd9 psubusw Vx,Wo\n"
    "66:0ff6 psadbw Vx,Wo\n"
    "66:0f63 packsswb Vx,Wo\n"
    "66:0ff5 pmaddwd Vx,Wo\n"
    "66:0fe5 pmulhw Vx,Wo\n"
    "66:0fe4 pmulhuw Vx,Wo\n"
    "66:0f61 punpcklwd Vx,Wo\n"
    "66:0f69 punpckhwd Vx,Wo\n"
    "66:0fec paddsb Vx,Wo\n"
    "66:0fed paddsw Vx,Wo\n"
    "66:0fdc paddusb Vx,Wo\n"
    "66:0fdd paddusw Vx,Wo\n"
    "66:0fe8 psubsb Vx,Wo\n"
    "66:0fe9 psubsw Vx,Wo\n"
    "66:0fe0 pavgb Vx,Wo\n"
    "66:0fe3 pavgw Vx,Wo\n"
    "66:0f6b packssdw Vx,Wo\n"
    "66:0f67 packuswb Vx,Wo\n"
    "66:0f70 pshufd Vx,Wo,Ib\n"
    "66:0fd7 pmovmskb Gd,Ux\n"
    "0f50 movmskps Gd,Ux\n"
    "66:0f50 movmskpd Gd,Ux\n"
    "66:0f72/6 pslld Ux,Ib\n"
    "66:0f72/4 psrad Ux,Ib\n"
    "66:0f72/2 psrld Ux,Ib\n"
    "66:0f71/6 psllw Ux,Ib\n";

// 0f38 and 0f3a lead to maps of their own, with the third byte as the opcode: 66:0f3829 is prefix
// 1, map 2, opcode 29. 66:0f73/6 is still a map 1 line.
constexpr char x86_text_sse4[] =
    "66:0f3829 pcmpeqq Vx,Wo\n"
    "66:0f3837 pcmpgtq Vx,Wo\n"
    "66:0f3840 pmulld Vx,Wo\n"
    "66:0f382b packusdw Vx,Wo\n"
    "66:0f380b pmulhrsw Vx,Wo\n"
    "66:0f3800 pshufb Vx,Wo\n"
    "66:0f381c pabsb Vx,Wo\n"
    "66:0f381d pabsw Vx,Wo\n"
    "66:0f381e pabsd Vx,Wo\n"
    "66:0f38a9 fmadd213ss/fmadd213sd Vx,Wq\n"
    "66:0f73/6 psllq Ux,Ib\n"
    "f2:0f38f0 crc32 Gy,Eb\n"
    "f2:0f38f1 crc32 Gy,Ev\n"
    "66:0f3813 cvtph2ps Vx,Wq\n"
    "66:0f3a1d cvtps2ph Wq,Vx,Ib\n";
struct TextRow {
  const char* text;
  uint64_t len;
};
// Without the terminating NUL.
#define TEXT_ROW(t) {t, sizeof t - 1}
// The order here fixes the offsets stored in the index and the numbering used by x86_opcode_text.
// sizeof gives the text length because the texts are arrays; with pointers it would give the
// pointer size.
constexpr TextRow kTexts[kOpcodeTextCount] = {
    TEXT_ROW(x86_text_alu),
    TEXT_ROW(x86_text_moves),
    TEXT_ROW(x86_text_strings),
    TEXT_ROW(x86_text_mov_imm),
    TEXT_ROW(x86_text_shifts),
    TEXT_ROW(x86_text_control),
    TEXT_ROW(x86_text_unary),
    TEXT_ROW(x86_text_0f_int),
    TEXT_ROW(x86_text_sse_moves),
    TEXT_ROW(x86_text_sse_arith),
    TEXT_ROW(x86_text_sse_convert),
    TEXT_ROW(x86_text_sse_int),
    TEXT_ROW(x86_text_sse4),
};
#undef TEXT_ROW

// Declared early because x86_opcodes_init calls the parser, whose body comes further down.
void x86_parse_text(X86Decoder* d);
void x86_parse_line(X86Decoder* d, mem::Bytes text, uint64_t offset);

}  // namespace

// Returns false at the first buffer step that fails, without releasing what was set up before it.
// Parsing comes last because entries are offsets into the joined text.
bool x86_opcodes_init(X86Decoder* d) {
  d->text_failed = 0;
  if (!mem::buffer_init(&d->opcode_text, 1, kOpcodeTextCapacity)) return false;
  if (!mem::buffer_init<OpcodeEntry>(&d->index, kOpcodeSlots)) return false;
  if (!mem::buffer_init(&d->text, 1, kInsnTextCapacity)) return false;
  // Zero marks a slot without a line, so the whole index must be cleared before parsing. Its
  // length is set by hand because slots are written by number, not appended.
  std::memset(d->index.region.base, 0, kOpcodeSlots * sizeof(OpcodeEntry));
  d->index.length = kOpcodeSlots;
  for (const TextRow& t : kTexts) {
    if (!mem::buffer_append(&d->opcode_text, reinterpret_cast<const uint8_t*>(t.text), t.len)) return false;
  }
  x86_parse_text(d);
  return true;
}

// Releases the index together with the text its entries point into; neither is of use without the
// other.
void x86_opcodes_free(X86Decoder* d) {
  mem::buffer_release(&d->opcode_text);
  mem::buffer_release(&d->index);
  mem::buffer_release(&d->text);
}

// Gives a view of one source text, not of the joined copy, so it needs no decoder and stays valid
// for the whole run. i is not checked and must be below kOpcodeTextCount.
mem::Bytes x86_opcode_text(uint32_t i) {
  return mem::Bytes{reinterpret_cast<const uint8_t*>(kTexts[i].text), kTexts[i].len};
}

// Returns the position of the next blank or newline, or the text length if there is none. A start
// at or past the end comes back unchanged.
uint64_t x86_field_end(mem::Bytes text, uint64_t at) {
  while (at < text.len && text.ptr[at] != ' ' && text.ptr[at] != '\n') at++;
  return at;
}

// One more than the number of commas, so an empty list also counts as one item.
uint32_t x86_item_count(mem::Bytes list) {
  uint32_t n = 1;
  for (uint64_t i = 0; i < list.len; i++) n += list.ptr[i] == ',' ? 1 : 0;
  return n;
}

// Skips i commas, then runs to the next one. In "add,or,adc", item 1 starts at 4 and ends at 6,
// giving "or". The result points into the list and copies nothing.
mem::Bytes x86_item(mem::Bytes list, uint32_t i) {
  // An index beyond the list gives its last item.
  uint64_t start = 0;
  for (uint32_t k = 0; k < i; k++) {
    uint64_t comma = start;
    while (comma < list.len && list.ptr[comma] != ',') comma++;
    if (comma == list.len) break;
    start = comma + 1;
  }
  uint64_t end = start;
  while (end < list.len && list.ptr[end] != ',') end++;
  return mem::Bytes{list.ptr + start, end - start};
}

namespace {

bool x86_is_hex_digit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Expects a digit that x86_is_hex_digit accepts; uppercase letters are not handled.
uint8_t x86_hex_digit(uint8_t c) {
  return static_cast<uint8_t>(c >= '0' && c <= '9' ? c - '0' : c - 'a' + 10);
}

// The byte of two hex digits at p (the texts are fixed, so no checks).
uint32_t hex_byte(const uint8_t* p) { return uint32_t{x86_hex_digit(p[0])} << 4 | x86_hex_digit(p[1]); }

// Overwrites what the slot held, so if two lines cover the same slot the later one wins.
void x86_index_set(X86Decoder* d, OpcodeSlot slot, OpcodeEntry v) {
  mem::buffer_u32s(&d->index).ptr[slot] = v;
}

// Used where the reg value does not choose the instruction: with all eight slots alike, a lookup
// can include the reg bits whatever they are.
void x86_index_set_all(X86Decoder* d, uint32_t prefix, uint32_t map, uint32_t op, OpcodeEntry v) {
  for (uint32_t r = 0; r < 8; r++) x86_index_set(d, opcode_slot(prefix, map, op, r), v);
}

// Empty lines are skipped, and a last line without a newline would still be parsed.
void x86_parse_text(X86Decoder* d) {
  mem::Bytes text = mem::buffer_bytes(&d->opcode_text);
  uint64_t at = 0;
  while (at < text.len) {
    uint64_t end = at;
    while (end < text.len && text.ptr[end] != '\n') end++;
    if (end > at) x86_parse_line(d, text, at);
    at = end + 1;
  }
}

// Takes the whole text and an offset, not just the line, because the offset itself goes into the
// entry. Reads prefix, map and opcode first, then lets the character after the opcode decide which
// slots to fill.
void x86_parse_line(X86Decoder* d, mem::Bytes text, uint64_t offset) {
  const uint8_t* p = text.ptr + offset;
  uint32_t prefix = 0;
  // The colon tells a prefix from an opcode that starts with the same two digits.
  if (p[0] == '6' && p[1] == '6' && p[2] == ':') prefix = 1;
  if (p[0] == 'f' && p[1] == '3' && p[2] == ':') prefix = 2;
  if (p[0] == 'f' && p[1] == '2' && p[2] == ':') prefix = 3;
  uint64_t at = offset + (prefix != 0 ? 3 : 0);
  uint32_t map = 0;
  uint32_t op = hex_byte(text.ptr + at);
  at += 2;
  // "0f" followed by a blank is the single byte 0F, not a map.
  if (op == 0x0F && at < text.len && x86_is_hex_digit(text.ptr[at])) {
    map = 1;
    op = hex_byte(text.ptr + at);
    at += 2;
    if ((op == 0x38 || op == 0x3A) && at < text.len && x86_is_hex_digit(text.ptr[at])) {
      map = op == 0x38 ? 2 : 3;
      op = hex_byte(text.ptr + at);
      at += 2;
    }
  }
  uint64_t field_end = x86_field_end(text, at);
  // The list ends at the blank before the operands, so commas between operands are not counted as
  // items.
  uint64_t list_end = x86_field_end(text, field_end + 1);
  mem::Bytes list{text.ptr + field_end + 1, list_end - field_end - 1};
  uint32_t count = x86_item_count(list);
  // The added one keeps the line at offset 0 distinct from an empty slot. Offsets must stay below
  // 24 bits, since the item number is put above them.
  OpcodeEntry line = static_cast<OpcodeEntry>(offset + 1);
  uint8_t suffix = at < field_end ? text.ptr[at] : 0;
  if (suffix == '.') {
    // Map-1 ranges repeat the "0f" before the last opcode.
    uint32_t last = hex_byte(text.ptr + at + (map == 1 ? 4 : 2));
    for (uint32_t o = op; o <= last; o++) x86_index_set_all(d, prefix, map, o, line);
  } else if (suffix == '*') {
    uint32_t step = static_cast<uint32_t>(text.ptr[at + 1] - '0');
    // For "00*8" at offset 0, item 1 ("or") goes to opcode 00 + 1 * 8 = 08 with entry 1 | 1 << 24
    // = 0x01000001. The step is a single decimal digit.
    for (uint32_t i = 0; i < count; i++) x86_index_set_all(d, prefix, map, op + i * step, line | i << 24);
  } else if (suffix == '/' && text.ptr[at + 1] == '*') {
    for (uint32_t r = 0; r < 8; r++) {
      mem::Bytes item = x86_item(list, r);
      // A lone "-" holds a reg value's place in the list while leaving its slot untouched.
      if (item.len == 1 && item.ptr[0] == '-') continue;
      x86_index_set(d, opcode_slot(prefix, map, op, r), line | r << 24);
    }
  } else if (suffix == '/') {
    uint32_t r = static_cast<uint32_t>(text.ptr[at + 1] - '0');
    // The item number stays 0, as such a line names one instruction.
    x86_index_set(d, opcode_slot(prefix, map, op, r), line);
  } else {
    x86_index_set_all(d, prefix, map, op, line);
  }
}

}  // namespace

}  // namespace x64
