/*
 * Turns a WebAssembly binary into a text listing. wasm_opcodes_init joins the opcode texts and
 * indexes them by opcode once, and later dis_wasm_module calls reuse that index. Each module is
 * then walked three times, for its tables, its function names and its code, because printing a
 * body needs what the first two walks gathered. The readers share one cursor in WasmDisasm, with a
 * position, an end and a sticky failed flag that stops their loops. The text grows in a buffer of
 * its own and reaches the caller's buffer in one append at the end.
 */
#include "listing/wasm_dis.h"

#include "runtime/fmt.h"

namespace listing {

using mem::Bytes;
using mem::lit;

namespace {

// One line per run of consecutive opcodes: the first opcode in hex (two
// digits, or "fc"/"fe" and two digits of the sub-opcode), a blank, the
// names separated by commas, a blank, and the immediate code (see
// put_immediate).
constexpr char kWasmTextControl[] =
    "00 unreachable,nop -\n"
    "02 block,loop,if B\n"
    "05 else -\n"
    "0b end -\n"
    "0c br,br_if L\n"
    "0e br_table T\n"
    "0f return -\n"
    "10 call F\n"
    "11 call_indirect Y\n"
    "1a drop,select -\n"
    "20 local.get,local.set,local.tee V\n"
    "23 global.get,global.set V\n";
// The constants are split over three lines because their immediates differ: S reads a signed LEB,
// D four raw bytes and Q eight.
constexpr char kWasmTextMemory[] =
    "28 i32.load,i64.load,f32.load,f64.load,i32.load8_s,i32.load8_u,i32.load16_s,i32.load16_u,i64.load8_s,"
    "i64.load8_u,i64.load16_s,i64.load16_u,i64.load32_s,i64.load32_u,i32.store,i64.store,f32.store,f64.store,"
    "i32.store8,i32.store16,i64.store8,i64.store16,i64.store32 M\n"
    "3f memory.size,memory.grow Z\n"
    "41 i32.const,i64.const S\n"
    "43 f32.const D\n"
    "44 f64.const Q\n";
// A name's place in its run is its opcode, so a name added or dropped in the middle shifts those
// after it. Here 34 names from 45 end at 66, and the next text starts at 67.
constexpr char kWasmTextCompare[] =
    "45 i32.eqz,i32.eq,i32.ne,i32.lt_s,i32.lt_u,i32.gt_s,i32.gt_u,i32.le_s,i32.le_u,i32.ge_s,i32.ge_u,i64.eqz,"
    "i64.eq,i64.ne,i64.lt_s,i64.lt_u,i64.gt_s,i64.gt_u,i64.le_s,i64.le_u,i64.ge_s,i64.ge_u,f32.eq,f32.ne,f32.lt,"
    "f32.gt,f32.le,f32.ge,f64.eq,f64.ne,f64.lt,f64.gt,f64.le,f64.ge -\n";
constexpr char kWasmTextInt[] =
    "67 i32.clz,i32.ctz,i32.popcnt,i32.add,i32.sub,i32.mul,i32.div_s,i32.div_u,i32.rem_s,i32.rem_u,i32.and,"
    "i32.or,i32.xor,i32.shl,i32.shr_s,i32.shr_u,i32.rotl,i32.rotr,i64.clz,i64.ctz,i64.popcnt,i64.add,i64.sub,"
    "i64.mul,i64.div_s,i64.div_u,i64.rem_s,i64.rem_u,i64.and,i64.or,i64.xor,i64.shl,i64.shr_s,i64.shr_u,"
    "i64.rotl,i64.rotr -\n";
constexpr char kWasmTextFloat[] =
    "8b f32.abs,f32.neg,f32.ceil,f32.floor,f32.trunc,f32.nearest,f32.sqrt,f32.add,f32.sub,f32.mul,f32.div,"
    "f32.min,f32.max,f32.copysign,f64.abs,f64.neg,f64.ceil,f64.floor,f64.trunc,f64.nearest,f64.sqrt,f64.add,"
    "f64.sub,f64.mul,f64.div,f64.min,f64.max,f64.copysign -\n";
// The fc08 to fc0b opcodes follow one another, yet each has a line of its own because one line
// carries a single immediate code.
constexpr char kWasmTextConvert[] =
    "a7 i32.wrap_i64,i32.trunc_f32_s,i32.trunc_f32_u,i32.trunc_f64_s,i32.trunc_f64_u,i64.extend_i32_s,"
    "i64.extend_i32_u,i64.trunc_f32_s,i64.trunc_f32_u,i64.trunc_f64_s,i64.trunc_f64_u,f32.convert_i32_s,"
    "f32.convert_i32_u,f32.convert_i64_s,f32.convert_i64_u,f32.demote_f64,f64.convert_i32_s,f64.convert_i32_u,"
    "f64.convert_i64_s,f64.convert_i64_u,f64.promote_f32,i32.reinterpret_f32,i64.reinterpret_f64,"
    "f32.reinterpret_i32,f64.reinterpret_i64,i32.extend8_s,i32.extend16_s,i64.extend8_s,i64.extend16_s,"
    "i64.extend32_s -\n"
    "fc00 i32.trunc_sat_f32_s,i32.trunc_sat_f32_u,i32.trunc_sat_f64_s,i32.trunc_sat_f64_u,i64.trunc_sat_f32_s,"
    "i64.trunc_sat_f32_u,i64.trunc_sat_f64_s,i64.trunc_sat_f64_u -\n"
    "fc08 memory.init X\n"
    "fc09 data.drop V\n"
    "fc0a memory.copy C\n"
    "fc0b memory.fill Z\n";
// Sub-opcodes between the runs, such as fe04 to fe0f, get no index entry, and put_insn fails on
// them. The highest one, fe4e, is 78 and must stay below kWasmFeCount.
constexpr char kWasmTextAtomic[] =
    "fe00 memory.atomic.notify,memory.atomic.wait32,memory.atomic.wait64 M\n"
    "fe03 atomic.fence Z\n"
    "fe10 i32.atomic.load,i64.atomic.load,i32.atomic.load8_u,i32.atomic.load16_u,i64.atomic.load8_u,"
    "i64.atomic.load16_u,i64.atomic.load32_u,i32.atomic.store,i64.atomic.store,i32.atomic.store8,"
    "i32.atomic.store16,i64.atomic.store8,i64.atomic.store16,i64.atomic.store32 M\n"
    "fe1e i32.atomic.rmw.add,i64.atomic.rmw.add,i32.atomic.rmw8.add_u,i32.atomic.rmw16.add_u,"
    "i64.atomic.rmw8.add_u,i64.atomic.rmw16.add_u,i64.atomic.rmw32.add_u M\n"
    "fe25 i32.atomic.rmw.sub,i64.atomic.rmw.sub,i32.atomic.rmw8.sub_u,i32.atomic.rmw16.sub_u,"
    "i64.atomic.rmw8.sub_u,i64.atomic.rmw16.sub_u,i64.atomic.rmw32.sub_u M\n"
    "fe2c i32.atomic.rmw.and,i64.atomic.rmw.and,i32.atomic.rmw8.and_u,i32.atomic.rmw16.and_u,"
    "i64.atomic.rmw8.and_u,i64.atomic.rmw16.and_u,i64.atomic.rmw32.and_u M\n"
    "fe33 i32.atomic.rmw.or,i64.atomic.rmw.or,i32.atomic.rmw8.or_u,i32.atomic.rmw16.or_u,"
    "i64.atomic.rmw8.or_u,i64.atomic.rmw16.or_u,i64.atomic.rmw32.or_u M\n"
    "fe3a i32.atomic.rmw.xor,i64.atomic.rmw.xor,i32.atomic.rmw8.xor_u,i32.atomic.rmw16.xor_u,"
    "i64.atomic.rmw8.xor_u,i64.atomic.rmw16.xor_u,i64.atomic.rmw32.xor_u M\n"
    "fe41 i32.atomic.rmw.xchg,i64.atomic.rmw.xchg,i32.atomic.rmw8.xchg_u,i32.atomic.rmw16.xchg_u,"
    "i64.atomic.rmw8.xchg_u,i64.atomic.rmw16.xchg_u,i64.atomic.rmw32.xchg_u M\n"
    "fe48 i32.atomic.rmw.cmpxchg,i64.atomic.rmw.cmpxchg,i32.atomic.rmw8.cmpxchg_u,i32.atomic.rmw16.cmpxchg_u,"
    "i64.atomic.rmw8.cmpxchg_u,i64.atomic.rmw16.cmpxchg_u,i64.atomic.rmw32.cmpxchg_u M\n";

// The order is free, since each line carries its own opcode. Each text must end in a line feed, or
// joining would fuse its last line with the next text's first.
constexpr const char* kWasmTexts[] = {kWasmTextControl, kWasmTextMemory,  kWasmTextCompare, kWasmTextInt,
                                      kWasmTextFloat,   kWasmTextConvert, kWasmTextAtomic};

// Sections read by the walks.
constexpr uint8_t kSectionCustom = 0;
// A section whose id has no constant here is no error: walk_sections steps over it by its size.
constexpr uint8_t kSectionType = 1;
constexpr uint8_t kSectionImport = 2;
constexpr uint8_t kSectionFunction = 3;
constexpr uint8_t kSectionMemory = 5;
constexpr uint8_t kSectionExport = 7;
constexpr uint8_t kSectionCode = 10;

// Import kinds.
constexpr uint32_t kImportFunction = 0;
constexpr uint32_t kImportTable = 1;
constexpr uint32_t kImportMemory = 2;
constexpr uint32_t kImportGlobal = 3;

// Five u32 per import.
constexpr uint64_t kImportWords = 5;

// The empty block type (0x40 as a signed LEB).
constexpr int64_t kEmptyBlockType = -64;

// Takes the digits and lower-case a to f, as the opcode texts write them: 'b' gives 98 - 97 + 10 =
// 11.
uint32_t hex_digit(uint8_t c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// ---------------------------------------------------------------------------
// Reading through the sticky cursor.

uint8_t next_u8(WasmDisasm* d) {
  // A read at the end leaves the position where it is and returns 0. That 0 looks like data, so
  // callers must test failed before they use it as a count or store it.
  if (d->position >= d->end) {
    d->failed = 1;
    return 0;
  }
  return d->module[d->position++];
}

// Seven bits a byte, lowest group first, up to a byte without bit 7: e5 8e 26 gives 0x65 | 0x0e <<
// 7 | 0x26 << 14 = 624485. Ten bytes cover 64 bits, so a tenth byte with bit 7 still set fails.
uint64_t read_uleb(WasmDisasm* d) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < 10; i++) {
    uint8_t b = next_u8(d);
    if (d->failed) return 0;
    v |= uint64_t{b & 0x7fu} << (7 * i);
    if ((b & 0x80) == 0) return v;
  }
  d->failed = 1;
  return 0;
}

int64_t read_sleb(WasmDisasm* d) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < 10; i++) {
    uint8_t b = next_u8(d);
    if (d->failed) return 0;
    v |= uint64_t{b & 0x7fu} << (7 * i);
    if ((b & 0x80) == 0) {
      // Bit 6 of the last byte is the sign and is copied into the bits above. The single byte 0x40
      // has bits = 7 and becomes -64. After ten bytes bits is 70: the value is already full, and a
      // shift by 64 or more would be undefined.
      uint32_t bits = 7 * (i + 1);
      if ((b & 0x40) != 0 && bits < 64) v |= ~uint64_t{0} << bits;
      return static_cast<int64_t>(v);
    }
  }
  d->failed = 1;
  return 0;
}

void skip(WasmDisasm* d, uint64_t n) {
  // Compares n with what is left instead of adding it to the position, which a huge n could wrap
  // round. This needs position <= end on entry.
  if (n > d->end - d->position) {
    d->failed = 1;
    d->position = d->end;
    return;
  }
  d->position += n;
}

// A length-prefixed name: its offset and length, skipped.
void read_name(WasmDisasm* d, uint32_t* offset, uint32_t* length) {
  uint64_t n = read_uleb(d);
  *offset = static_cast<uint32_t>(d->position);
  *length = static_cast<uint32_t>(n);
  // Checks the full 64-bit length against what is left. When it does not fit, failed is set and
  // the callers return before they store the pair.
  skip(d, n);
}

// Limits: flags, minimum and, with flag bit 0, the maximum.
uint64_t read_limits(WasmDisasm* d) {
  // The minimum and maximum are read just to move the cursor past them. The flags go back to the
  // caller, which tests bit 2 for a 64-bit memory.
  uint64_t flags = read_uleb(d);
  read_uleb(d);
  if ((flags & 1) != 0) read_uleb(d);
  return flags;
}

void push_u32(WasmDisasm* d, mem::Buffer* b, uint32_t v) {
  // Turns exhausted memory into the same flag as a bad read, so the readers have one condition to
  // test.
  if (!mem::buffer_push_u32(b, v)) d->failed = 1;
}

// ---------------------------------------------------------------------------
// Text.

void put(WasmDisasm* d, Bytes b) {
  // The print routines return nothing; a failed append shows up in the flag, which the walk loops
  // test on their next round.
  if (!mem::buffer_append(&d->text, b.ptr, b.len)) d->failed = 1;
}

void put_dec(WasmDisasm* d, uint64_t v) {
  uint8_t digits[fmt::DEC_DIGITS];
  put(d, fmt::dec(v, digits));
}

void put_dec_signed(WasmDisasm* d, int64_t v) {
  uint8_t digits[fmt::DEC_DIGITS];
  put(d, fmt::dec_signed(v, digits));
}

// Bytes 0x21-0x7E but the backslash as they are, every other as \xHH.
void put_module_name(WasmDisasm* d, uint32_t offset, uint32_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // No bounds check here: the offset and length must come from a name that was already found to
  // lie inside the module, as the readers ensure before storing one. A line feed prints as \x0a
  // and a blank as \x20, so a name stays one word on one line.
  for (uint64_t i = 0; i < length; i++) {
    uint8_t c = d->module[offset + i];
    if (c >= 0x21 && c <= 0x7e && c != '\\') {
      put(d, Bytes{&c, 1});
    } else {
      uint8_t esc[4] = {'\\', 'x', static_cast<uint8_t>(kDigits[c >> 4]), static_cast<uint8_t>(kDigits[c & 15])};
      put(d, Bytes{esc, 4});
    }
  }
}

// An unknown type prints as "?" and does not fail the module, since its byte has been consumed
// either way.
Bytes value_type_name(uint8_t t) {
  switch (t) {
    case 0x7f: return lit("i32");
    case 0x7e: return lit("i64");
    case 0x7d: return lit("f32");
    case 0x7c: return lit("f64");
    default: return lit("?");
  }
}

// The name section's entry of a function of nonzero length, else
// "func<index>".
void put_function_name(WasmDisasm* d, uint64_t index) {
  if (index < d->function_count) {
    // The length decides whether a name exists, as the table starts out filled with zeros. An
    // index past the table falls through to "func<index>" too.
    const uint32_t* names = mem::at<uint32_t>(d->function_names, 2 * index);
    if (names[1] != 0) {
      put_module_name(d, names[0], names[1]);
      return;
    }
  }
  put(d, lit("func"));
  put_dec(d, index);
}

// The field name of the index-th imported global, else the index.
void put_global_name(WasmDisasm* d, uint64_t index) {
  // Imported globals take the first global indices, so counting the imports of that kind finds the
  // name. With the imports memory, global a, function, global b, index 1 gives b and index 2
  // prints as 2.
  uint64_t seen = 0;
  mem::U32s imports = mem::buffer_u32s(&d->imports);
  for (uint64_t i = 0; i + kImportWords <= imports.len; i += kImportWords) {
    if (imports.ptr[i + 4] != kImportGlobal) continue;
    if (seen == index) {
      put_module_name(d, imports.ptr[i + 2], imports.ptr[i + 3]);
      return;
    }
    seen++;
  }
  put_dec(d, index);
}

// ---------------------------------------------------------------------------
// Set-up.

// Fills the slots of the line at `offset` of the opcode text.
void parse_line(WasmDisasm* d, uint64_t offset) {
  Bytes text = mem::buffer_bytes(&d->opcode_text);
  const uint8_t* p = text.ptr + offset;
  uint32_t base = 0;
  uint32_t opcode = hex_digit(p[0]) * 16 + hex_digit(p[1]);
  uint64_t at = 2;
  // No single-byte opcode line may start with fc or fe, because those two digits mean that the
  // sub-opcode follows. "fc0a" gives base 256 and opcode 10, hence slot 266.
  if (p[0] == 'f' && (p[1] == 'c' || p[1] == 'e')) {
    base = p[1] == 'c' ? kWasmFcBase : kWasmFeBase;
    opcode = hex_digit(p[2]) * 16 + hex_digit(p[3]);
    at = 4;
  }
  at++;
  uint32_t* slots = mem::at<uint32_t>(d->index, 0);
  uint32_t item = 0;
  // The + 1 keeps 0 free to mean "no such opcode", even for the line at offset 0. That line, "00
  // unreachable,nop -", stores 1 in slot 0 and 0x01000001 in slot 1. Offsets must fit in 24 bits
  // and item numbers in 8.
  slots[base + opcode] = static_cast<uint32_t>(offset + 1);
  for (; p[at] != ' ' && p[at] != '\n'; at++) {
    if (p[at] == ',') {
      item++;
      slots[base + opcode + item] = static_cast<uint32_t>(offset + 1) | item << 24;
    }
  }
}

// ---------------------------------------------------------------------------
// Walk 0: types, imports, functions, memories, exports.

void read_types(WasmDisasm* d) {
  uint64_t count = read_uleb(d);
  for (uint64_t i = 0; i < count && !d->failed; i++) {
    if (next_u8(d) != 0x60) {
      d->failed = 1;
      return;
    }
    // Remembers where the parameter count starts, so that put_functype can read the signature
    // again from the module instead of keeping a copy. The two skips take one byte per parameter
    // and per result.
    push_u32(d, &d->type_positions, static_cast<uint32_t>(d->position));
    skip(d, read_uleb(d));
    skip(d, read_uleb(d));
  }
}

void read_imports(WasmDisasm* d) {
  uint64_t count = read_uleb(d);
  for (uint64_t i = 0; i < count && !d->failed; i++) {
    uint32_t module_offset = 0, module_length = 0, field_offset = 0, field_length = 0;
    read_name(d, &module_offset, &module_length);
    read_name(d, &field_offset, &field_length);
    uint32_t kind = next_u8(d);
    if (d->failed) return;
    push_u32(d, &d->imports, module_offset);
    push_u32(d, &d->imports, module_length);
    push_u32(d, &d->imports, field_offset);
    push_u32(d, &d->imports, field_length);
    push_u32(d, &d->imports, kind);
    switch (kind) {
      case kImportFunction:
        read_uleb(d);
        // Imported functions come first in the index space, so put_body adds this count to a
        // body's number to get its function index.
        d->imported_functions++;
        break;
      case kImportTable:
        next_u8(d);
        read_limits(d);
        break;
      case kImportMemory:
        d->memory_imported = 1;
        if ((read_limits(d) & 4) != 0) d->memory64 = 1;
        break;
      case kImportGlobal:
        next_u8(d);
        next_u8(d);
        break;
      // How many bytes follow depends on the kind, so after an unknown one the next import could
      // not be found.
      default: d->failed = 1; return;
    }
  }
}

// Type indices are stored without a range check; put_functype handles one that has no entry in the
// type section.
void read_functions(WasmDisasm* d) {
  uint64_t count = read_uleb(d);
  for (uint64_t i = 0; i < count && !d->failed; i++) {
    uint64_t type = read_uleb(d);
    if (!d->failed) push_u32(d, &d->function_types, static_cast<uint32_t>(type));
  }
}

void read_memories(WasmDisasm* d) {
  uint64_t count = read_uleb(d);
  for (uint64_t i = 0; i < count && !d->failed; i++) {
    if ((read_limits(d) & 4) != 0) d->memory64 = 1;
  }
}

// Keeps just the names. The kind and index of each export are read to reach the next entry.
void read_exports(WasmDisasm* d) {
  uint64_t count = read_uleb(d);
  for (uint64_t i = 0; i < count && !d->failed; i++) {
    uint32_t offset = 0, length = 0;
    read_name(d, &offset, &length);
    next_u8(d);
    read_uleb(d);
    if (d->failed) return;
    push_u32(d, &d->exports, offset);
    push_u32(d, &d->exports, length);
  }
}

// Walk 1: the function names of a custom section called "name".
void read_names(WasmDisasm* d, uint64_t section_end) {
  uint64_t n = read_uleb(d);
  // A name length that overruns the section means that this is not a name section, and the section
  // is passed over without failing the module. A length that could not be read at all leaves
  // failed set.
  if (d->failed || d->position > section_end || n > section_end - d->position) return;
  if (!mem::eq(Bytes{d->module + d->position, n}, lit("name"))) return;
  d->position += n;
  while (d->position < section_end && !d->failed) {
    uint8_t id = next_u8(d);
    uint64_t size = read_uleb(d);
    if (d->failed) return;
    if (d->position > section_end || size > section_end - d->position) {
      d->failed = 1;
      return;
    }
    uint64_t sub_end = d->position + size;
    if (id == 1) {
      uint64_t count = read_uleb(d);
      // Each entry takes at least two bytes, one for the index and one for the length, so a count
      // above half the remaining bytes cannot be true. Seven bytes left allow at most three
      // entries.
      if (!d->failed && (d->position > sub_end || count > (sub_end - d->position) / 2)) d->failed = 1;
      for (uint64_t i = 0; i < count && !d->failed; i++) {
        uint64_t index = read_uleb(d);
        uint64_t length = read_uleb(d);
        if (d->failed) return;
        if (length > d->module_length) {
          d->failed = 1;
          return;
        }
        // A name is stored if its function exists and its bytes lie within the subsection;
        // otherwise the entry is skipped. A second entry for the same function replaces the first.
        if (index < d->function_count && d->position <= sub_end && length <= sub_end - d->position) {
          uint32_t* names = mem::at<uint32_t>(d->function_names, 2 * index);
          names[0] = static_cast<uint32_t>(d->position);
          names[1] = static_cast<uint32_t>(length);
        }
        skip(d, length);
      }
    }
    // Steps over subsections with other ids, and over whatever an id 1 subsection holds after its
    // entries.
    d->position = sub_end;
  }
}

// ---------------------------------------------------------------------------
// Walk 2: the code section.

// "; (param ...) (result ...)" of a type index.
void put_functype(WasmDisasm* d, uint64_t type) {
  // An unknown type index is printed as a number and does not fail the module.
  if (type >= d->type_positions.length) {
    put(d, lit("; (type "));
    put_dec(d, type);
    put(d, lit(")"));
    return;
  }
  // Borrows the shared cursor to read the signature in the type section, then puts it back so that
  // the body is read from where it was. Two i32 parameters and one i32 result give "; (param i32
  // i32) (result i32)", and empty lists give "; (param) (result)".
  uint64_t saved = d->position;
  d->position = *mem::at<uint32_t>(d->type_positions, type);
  const char* heads[] = {"; (param", ") (result"};
  for (const char* head : heads) {
    put(d, mem::cstr(head));
    uint64_t n = read_uleb(d);
    for (uint64_t i = 0; i < n && !d->failed; i++) {
      put(d, lit(" "));
      put(d, value_type_name(next_u8(d)));
    }
  }
  put(d, lit(")"));
  d->position = saved;
}

void put_locals(WasmDisasm* d) {
  uint64_t groups = read_uleb(d);
  if (groups == 0 || d->failed) return;
  put(d, lit("  ; (local"));
  for (uint64_t i = 0; i < groups && !d->failed; i++) {
    uint64_t n = read_uleb(d);
    uint8_t type = next_u8(d);
    put(d, lit(" "));
    put(d, value_type_name(type));
    // A group of one shows its type alone: three i32 and one i64 print as "(local i32 x3 i64)".
    if (n != 1) {
      put(d, lit(" x"));
      put_dec(d, n);
    }
  }
  put(d, lit(")\n"));
}

// Reads and prints the immediate of code `code` after the opcode `first`.
void put_immediate(WasmDisasm* d, uint8_t code, uint8_t first) {
  switch (code) {
    case '-': return;
    case 'B': {
      // A block type is one signed number: -64 for none, another negative value for a single
      // result type, otherwise a type index. The byte 0x7f reads as -1, and -1 & 0x7f gives 0x7f
      // back, which is i32.
      int64_t t = read_sleb(d);
      if (t == kEmptyBlockType) return;
      if (t < 0) {
        put(d, lit(" (result "));
        put(d, value_type_name(static_cast<uint8_t>(t & 0x7f)));
      } else {
        put(d, lit(" (type "));
        put_dec(d, static_cast<uint64_t>(t));
      }
      put(d, lit(")"));
      return;
    }
    case 'L':
      put(d, lit(" "));
      put_dec(d, read_uleb(d));
      return;
    case 'V': {
      uint64_t index = read_uleb(d);
      put(d, lit(" "));
      // The code V serves locals, globals and data.drop alike, so the opcode itself decides
      // whether the index can have a name.
      if (first == 0x23 || first == 0x24) put_global_name(d, index);
      else put_dec(d, index);
      return;
    }
    case 'T': {
      uint64_t n = read_uleb(d);
      // n labels and the default make n + 1 numbers of at least one byte each, so n must be less
      // than the bytes left. The test also bounds the loop below, which runs up to and including
      // n.
      if (d->failed || n >= d->end - d->position) {
        d->failed = 1;
        return;
      }
      for (uint64_t i = 0; i <= n && !d->failed; i++) {
        put(d, lit(" "));
        put_dec(d, read_uleb(d));
      }
      return;
    }
    case 'F':
      put(d, lit(" "));
      put_function_name(d, read_uleb(d));
      return;
    case 'Y': {
      uint64_t type = read_uleb(d);
      uint64_t table = read_uleb(d);
      put(d, lit(" (type "));
      put_dec(d, type);
      put(d, lit(")"));
      if (table != 0) {
        put(d, lit(" (table "));
        put_dec(d, table);
        put(d, lit(")"));
      }
      return;
    }
    case 'M': {
      uint64_t align = read_uleb(d);
      uint64_t offset = read_uleb(d);
      if (offset != 0) {
        put(d, lit(" offset="));
        put_dec(d, offset);
      }
      put(d, lit(" align="));
      // The module stores the alignment as a power of two: 2 prints as align=4. The mask keeps the
      // shift below 64, where it is defined.
      put_dec(d, uint64_t{1} << (align & 63));
      return;
    }
    case 'Z': {
      uint8_t b = next_u8(d);
      // The byte is 0 in the usual case and is left out then.
      if (b != 0) {
        put(d, lit(" "));
        put_dec(d, b);
      }
      return;
    }
    case 'S': {
      int64_t v = read_sleb(d);
      // An i32 constant keeps its low 32 bits, read as signed, so it prints within the i32 range
      // whatever length its LEB had. i64.const shares this code and keeps all 64.
      if (first == 0x41) v = static_cast<int32_t>(static_cast<uint32_t>(v));
      put(d, lit(" "));
      put_dec_signed(d, v);
      return;
    }
    case 'D':
    case 'Q': {
      uint32_t n = code == 'D' ? 4 : 8;
      uint64_t v = 0;
      // The bytes are little-endian. Printing the bit pattern keeps NaN payloads and the sign of
      // zero exact: an f32 of 1.0 has the bits 3f800000.
      for (uint32_t i = 0; i < n; i++) v |= uint64_t{next_u8(d)} << (8 * i);
      uint8_t digits[fmt::HEX_DIGITS];
      put(d, lit(" bits=0x"));
      put(d, fmt::hex(v, digits));
      return;
    }
    case 'X': {
      uint64_t data = read_uleb(d);
      // The memory byte after the data index is consumed but not shown; unread, it would be taken
      // for the next opcode.
      next_u8(d);
      put(d, lit(" "));
      put_dec(d, data);
      return;
    }
    case 'C':
      next_u8(d);
      next_u8(d);
      return;
    // Reached when an opcode text uses a code letter that has no case here.
    default: d->failed = 1; return;
  }
}

void put_insn(WasmDisasm* d) {
  uint8_t first = next_u8(d);
  if (d->failed) return;
  uint64_t slot = first;
  if (first == 0xfc || first == 0xfe) {
    uint64_t sub = read_uleb(d);
    // The limit keeps a prefixed sub-opcode inside its own part of the index: an fc sub-opcode of
    // 32 would otherwise land on fe slot 0.
    uint64_t limit = first == 0xfc ? kWasmFcCount : kWasmFeCount;
    if (d->failed || sub >= limit) {
      d->failed = 1;
      return;
    }
    slot = (first == 0xfc ? kWasmFcBase : kWasmFeBase) + sub;
  }
  uint32_t entry = *mem::at<uint32_t>(d->index, slot);
  // Without a line for the opcode the length of its immediate is unknown, so the rest of the body
  // could not be decoded.
  if (entry == 0) {
    d->failed = 1;
    return;
  }
  Bytes text = mem::buffer_bytes(&d->opcode_text);
  // Undoes the packing of parse_line, then steps over the opcode digits and the blank: three
  // bytes, or five for a prefixed opcode.
  uint64_t at = (entry & 0xff'ffffu) - 1;
  at += (text.ptr[at] == 'f' && (text.ptr[at + 1] == 'c' || text.ptr[at + 1] == 'e')) ? 5 : 3;
  // Passes one comma per item and ends just behind the last. Opcode 6a lies on the line "67
  // i32.clz,i32.ctz,i32.popcnt,i32.add,..." as item 3, so three commas are passed and i32.add is
  // next.
  for (uint32_t item = entry >> 24; item > 0; at++) {
    if (text.ptr[at] == ',') item--;
  }
  uint64_t name_end = at;
  while (text.ptr[name_end] != ',' && text.ptr[name_end] != ' ') name_end++;
  // Runs over the remaining names to the blank that ends them; the byte after it is the immediate
  // code shared by the whole line.
  uint64_t code_at = name_end;
  while (text.ptr[code_at] != ' ') code_at++;
  put(d, lit("  "));
  put(d, Bytes{text.ptr + at, name_end - at});
  put_immediate(d, text.ptr[code_at + 1], first);
  put(d, lit("\n"));
}

// The comment entries of the n-th body, as a view of its own.
ListingComments body_comments(const WasmDisasm* d, uint64_t n) {
  ListingComments c{};
  // A body without a range has no comments and gets the empty view.
  if (n >= d->range_starts.len || n >= d->range_counts.len) return c;
  uint64_t start = d->range_starts.ptr[n];
  uint64_t count = d->range_counts.ptr[n];
  c = d->comments;
  // The four slices must cover the same entries, and the caller's range has to lie within the
  // lists, as it is not checked here. text_starts still point into the shared comment text, which
  // is not sliced.
  c.offsets = mem::U32s{d->comments.offsets.ptr + start, count};
  c.lines = mem::U32s{d->comments.lines.ptr + start, count};
  c.text_starts = mem::U32s{d->comments.text_starts.ptr + start, count};
  c.text_lengths = mem::U32s{d->comments.text_lengths.ptr + start, count};
  c.cursor = 0;
  return c;
}

void put_body(WasmDisasm* d, uint64_t i, uint64_t body_end) {
  // Comment offsets count from here, the first byte after the body's size, so the local
  // declarations are included.
  uint64_t body_start = d->position;
  put(d, lit("fn "));
  put_function_name(d, d->imported_functions + i);
  put(d, lit(":\n  "));
  // Comes before the end is narrowed, because the signature is read from the type section, outside
  // this body.
  put_functype(d, *mem::at<uint32_t>(d->function_types, i));
  put(d, lit("\n"));
  // The body's reads stop at its end.
  uint64_t module_end = d->end;
  // An instruction cut off by the body's end now fails in next_u8 instead of taking bytes from the
  // next body.
  d->end = body_end;
  put_locals(d);
  ListingComments comments = body_comments(d, i);
  while (d->position < d->end && !d->failed) {
    // Runs before the instruction is printed, so that a comment stands above the code it belongs
    // to.
    if (comments.offsets.len != 0 && !list_last_comment_upto(&d->text, &comments, d->position - body_start)) {
      d->failed = 1;
    }
    put_insn(d);
  }
  if (d->position != body_end) d->failed = 1;
  d->end = module_end;
}

void read_code(WasmDisasm* d) {
  uint64_t count = read_uleb(d);
  uint64_t defined = d->function_types.length;
  for (uint64_t i = 0; i < count && !d->failed; i++) {
    uint64_t size = read_uleb(d);
    // Bodies pair up with the function section by position, so one without a type index there
    // fails. This check lets put_body read function_types without one of its own.
    if (d->failed || size > d->end - d->position || i >= defined) {
      d->failed = 1;
      return;
    }
    put_body(d, i, d->position + size);
  }
}

// One walk over the sections from offset 8: each section's reader by id,
// then the position at the section's end whatever the reader consumed.
enum class Walk : uint8_t { Tables, Names, Code };

// Starts behind the four magic bytes and the four version bytes. Since each walk covers all
// sections, the tables are complete before code is printed, whatever order the sections have.
void walk_sections(WasmDisasm* d, Walk walk) {
  d->position = 8;
  while (d->position < d->end && !d->failed) {
    uint8_t id = next_u8(d);
    uint64_t size = read_uleb(d);
    if (d->failed) return;
    if (size > d->end - d->position) {
      d->failed = 1;
      return;
    }
    uint64_t section_end = d->position + size;
    switch (walk) {
      case Walk::Tables:
        if (id == kSectionType) read_types(d);
        else if (id == kSectionImport) read_imports(d);
        else if (id == kSectionFunction) read_functions(d);
        else if (id == kSectionMemory) read_memories(d);
        else if (id == kSectionExport) read_exports(d);
        break;
      case Walk::Names:
        if (id == kSectionCustom) read_names(d, section_end);
        break;
      case Walk::Code:
        if (id == kSectionCode) read_code(d);
        break;
    }
    // Readers may stop early, as read_names does on a custom section with another name, so the
    // next section is found from the size and not from the cursor.
    d->position = section_end;
  }
}

void put_module_lines(WasmDisasm* d) {
  put(d, lit("; target "));
  put(d, d->memory64 ? lit("wasm64\n") : lit("wasm32\n"));
  if (d->os_word.len != 0) {
    put(d, lit("; os "));
    put(d, d->os_word);
    put(d, lit("\n"));
  }
  // A module that defines its own memory gets the target and os lines but no import or export
  // list.
  if (!d->memory_imported) return;
  mem::U32s imports = mem::buffer_u32s(&d->imports);
  for (uint64_t i = 0; i + kImportWords <= imports.len; i += kImportWords) {
    put(d, lit("; import "));
    put_module_name(d, imports.ptr[i], imports.ptr[i + 1]);
    put(d, lit("."));
    put_module_name(d, imports.ptr[i + 2], imports.ptr[i + 3]);
    put(d, lit("\n"));
  }
  mem::U32s exports = mem::buffer_u32s(&d->exports);
  for (uint64_t i = 0; i + 2 <= exports.len; i += 2) {
    put(d, lit("; export "));
    put_module_name(d, exports.ptr[i], exports.ptr[i + 1]);
    put(d, lit("\n"));
  }
}

}  // namespace

// Returning false releases nothing; the buffers made up to then stay in `d` for wasm_opcodes_free.
bool wasm_opcodes_init(WasmDisasm* d) {
  if (!mem::buffer_init(&d->opcode_text, 1, 8192) || !mem::buffer_init(&d->index, sizeof(uint32_t), kWasmIndexSlots) ||
      !mem::buffer_init(&d->type_positions, sizeof(uint32_t), 64) ||
      !mem::buffer_init(&d->function_types, sizeof(uint32_t), 64) ||
      !mem::buffer_init(&d->function_names, sizeof(uint32_t), 64) || !mem::buffer_init(&d->text, 1, 4096) ||
      !mem::buffer_init(&d->imports, sizeof(uint32_t), 64) || !mem::buffer_init(&d->exports, sizeof(uint32_t), 64)) {
    return false;
  }
  // Slots are written by opcode and not appended, so the length is set by hand. Slots that
  // parse_line does not fill must read 0, which rests on buffer_init handing out zeroed memory.
  d->index.length = kWasmIndexSlots;
  for (const char* t : kWasmTexts) {
    Bytes b = mem::cstr(t);
    if (!mem::buffer_append(&d->opcode_text, b.ptr, b.len)) return false;
  }
  // The view is taken after the last append, because growing the buffer could move the text.
  // parse_line writes to the index alone, so the view stays valid through the loop.
  Bytes text = mem::buffer_bytes(&d->opcode_text);
  for (uint64_t at = 0; at < text.len;) {
    uint64_t end = at;
    while (end < text.len && text.ptr[end] != '\n') end++;
    if (end > at) parse_line(d, at);
    at = end + 1;
  }
  return true;
}

void wasm_opcodes_free(WasmDisasm* d) {
  // These are the eight buffers that wasm_opcodes_init makes; a new one has to be added in both
  // places.
  mem::Buffer* buffers[] = {&d->opcode_text, &d->index,  &d->type_positions, &d->function_types,
                            &d->function_names, &d->text, &d->imports,       &d->exports};
  for (mem::Buffer* b : buffers) mem::buffer_release(b);
}

bool dis_wasm_module(const uint8_t* module, uint64_t length, WasmDisasm* d, mem::Buffer* out) {
  d->module = module;
  d->module_length = length;
  d->end = length;
  d->position = 0;
  d->failed = 0;
  d->memory64 = 0;
  d->memory_imported = 0;
  d->imported_functions = 0;
  // Setting the lengths to 0 keeps the memory for the next module. The opcode text and index are
  // left alone, as they do not depend on the module.
  d->type_positions.length = 0;
  d->function_types.length = 0;
  d->function_names.length = 0;
  d->text.length = 0;
  d->imports.length = 0;
  d->exports.length = 0;
  static constexpr uint8_t kMagic[] = {0x00, 0x61, 0x73, 0x6d};
  if (length < 8 || !mem::eq(Bytes{module, 4}, Bytes{kMagic, 4})) return false;
  walk_sections(d, Walk::Tables);
  if (d->failed) return false;
  d->function_count = d->imported_functions + d->function_types.length;
  // Every function needs its zero pair before the names walk, which writes by index and does not
  // append. Two imported and three defined functions take ten words.
  for (uint64_t i = 0; i < 2 * d->function_count; i++) push_u32(d, &d->function_names, 0);
  if (d->failed) return false;
  walk_sections(d, Walk::Names);
  if (d->failed) return false;
  // Must follow the tables walk, which finds out memory64 and the imports, and precede the code
  // walk, so that these lines head the text.
  put_module_lines(d);
  walk_sections(d, Walk::Code);
  if (d->failed) return false;
  // The first write to `out`: each failure above returns before it, which is what leaves `out`
  // unchanged.
  return mem::buffer_append(out, d->text.region.base, d->text.length);
}

}  // namespace listing
