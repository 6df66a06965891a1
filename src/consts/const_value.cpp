/*
 * Builds constant values, moves them in and out of the declaration tables, computes integer ranges
 * and words constants for messages. The range and reduction code is written once in terms of a
 * kind and a width; the other forms only look up the width, either the plain one or the one on the
 * target. const_value_typed stores its payload as given, so a caller has to reduce or range-check
 * the number first.
 */
#include "consts/const_value.h"

#include "sema/compile_state.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace consts {

namespace {

// How a message describes a constant of each kind, where the kind alone says
// it; typed integers and enum values name their type instead.
constexpr const char* kConstKindTexts[] = {
#define CONST_KIND(name, text) text,
#include "consts/const_kinds.def"
};

}  // namespace

void const_value_from_int(const Int128& v, ConstValue* out) {
  const_value_clear(out);
  // The kind stays at the untyped integer that const_value_clear has set.
  out->lo = v.lo;
  out->hi = static_cast<uint64_t>(v.hi);
}

void const_value_from_bool(uint64_t flag, ConstValue* out) {
  const_value_clear(out);
  out->kind = kConstBool;
  // Bits above the low byte are ignored, so a flag of 0x100 gives 0.
  out->lo = (flag & 0xff) != 0 ? 1 : 0;
}

void const_value_typed(uint32_t kind, const Int128& v, ConstValue* out) {
  const_value_clear(out);
  out->kind = kConstTypedInt;
  out->int_kind = static_cast<uint8_t>(kind);
  out->lo = v.lo;
  out->hi = static_cast<uint64_t>(v.hi);
}

void module_const_get(const sema::CompileState* st, uint32_t const_row, ConstValue* out) {
  const sema::ConstTable& t = st->decls.consts;
  out->kind = t.kind[const_row];
  out->int_kind = t.int_kind[const_row];
  out->enum_type = t.enum_type[const_row];
  out->lo = t.lo[const_row];
  out->hi = t.hi[const_row];
}

void module_const_set(sema::CompileState* st, uint32_t const_row, const ConstValue* value) {
  sema::ConstTable& t = st->decls.consts;
  // These are the same five columns module_const_get reads. A field added to ConstValue needs a
  // column in both functions, or it is lost on the way through the table.
  t.kind[const_row] = value->kind;
  t.int_kind[const_row] = value->int_kind;
  t.enum_type[const_row] = value->enum_type;
  t.lo[const_row] = value->lo;
  t.hi[const_row] = value->hi;
}

uint64_t int_kind_max_for_width(uint32_t kind, uint32_t width) {
  // For width 8 this is (1 << 7) - 1 = 127.
  if (int_kind_is_signed(kind)) return (uint64_t{1} << (width - 1)) - 1;
  // Shifting a 64-bit word by 64 is undefined, so the full width has its own case; width 8 gives
  // 255.
  return width == 64 ? UINT64_MAX : (uint64_t{1} << width) - 1;
}

void int_kind_limits_for_width(uint32_t kind, uint32_t width, Int128* min, Int128* max) {
  uint64_t top = int_kind_max_for_width(kind, width);
  *max = Int128{top, 0};
  if (int_kind_is_signed(kind)) {
    // -2^(w-1) is the complement of the max; for w = 64 that is the pattern
    // 0x8000000000000000 sign-extended.
    i128_from_i64(-static_cast<int64_t>(top) - 1, min);
  } else {
    *min = Int128{0, 0};
  }
}

void int_extend_to_width(uint32_t kind, uint32_t width, uint64_t bits, Int128* out) {
  if (int_kind_is_signed(kind)) {
    // For i8 and the bits 0xff, s is 56: the byte moves to the top of the word and comes back as
    // -1, which i128_from_i64 then widens.
    uint32_t s = 64 - width;
    // Shift in unsigned form, then back arithmetically: no signed overflow.
    int64_t v = static_cast<int64_t>(bits << s) >> s;
    i128_from_i64(v, out);
    return;
  }
  // For u8, 300 & 255 leaves 44. Width 64 takes the bits as they are, since its mask would need a
  // shift by 64.
  uint64_t v = width == 64 ? bits : bits & ((uint64_t{1} << width) - 1);
  *out = Int128{v, 0};
}

uint64_t int_kind_max(uint32_t kind) { return int_kind_max_for_width(kind, sema::scalar_bits(kind)); }

uint64_t int_kind_max_target(const sema::CompileState* st, uint32_t kind) {
  return int_kind_max_for_width(kind, sema::scalar_bits_on_target(st, kind));
}

void int_kind_limits(uint32_t kind, Int128* min, Int128* max) {
  int_kind_limits_for_width(kind, sema::scalar_bits(kind), min, max);
}

void int_kind_limits_target(const sema::CompileState* st, uint32_t kind, Int128* min, Int128* max) {
  int_kind_limits_for_width(kind, sema::scalar_bits_on_target(st, kind), min, max);
}

uint32_t int_extend_to_kind(const sema::CompileState* st, uint32_t kind, uint64_t bits, Int128* out) {
  uint32_t width = sema::scalar_bits_on_target(st, kind);
  int_extend_to_width(kind, width, bits, out);
  return width;
}

void write_const_kind(sema::CompileState* st, const ConstValue& value) {
  switch (static_cast<ConstKind>(value.kind)) {
  case kConstUntypedInt:
  case kConstBool:
  case kConstFloatLiteral:
    // Indexing by kind works because the enum and the text table both expand const_kinds.def, so
    // their rows stand in the same order.
    sema::diag_text(st, mem::cstr(kConstKindTexts[value.kind]));
    return;
  case kConstTypedInt:
    sema::diag_byte(st, '`');
    sema::diag_text(st, sema::scalar_name(value.int_kind));
    sema::diag_byte(st, '`');
    return;
  case kConstEnumValue:
    break;
  }
  // An enum value, and any kind outside the table: the enum's declared name.
  const sema::EnumTable& en = st->decls.enums;
  sema::diag_byte(st, '`');
  sema::diag_text(st, sema::node_name(st, en.module[value.enum_type], en.node[value.enum_type]));
  sema::diag_byte(st, '`');
}

int report_const_not_fit(sema::CompileState* st, front::FileIndex module, front::TokenIndex token, uint32_t kind,
                         const Int128& value) {
  Int128 min, max;
  // The target's width matters for isz and usz: 2^32 fits usz at 64 bits but not at 32.
  int_kind_limits_target(st, kind, &min, &max);
  // Both ends are inclusive. The diagnostic is begun only once the test has failed, so a value
  // that fits writes nothing; 300 for u8 lies above 255 and is reported.
  if (i128_cmp(value, min) >= 0 && i128_cmp(value, max) <= 0) return 1;
  sema::diag_begin(st);
  sema::diag_byte(st, '`');
  sema::diag_int128(st, value);
  sema::diag_text(st, mem::lit("` does not fit in `"));
  sema::diag_text(st, sema::scalar_name(kind));
  sema::diag_byte(st, '`');
  sema::diag_close(st, module, token);
  return 0;
}

}  // namespace consts
