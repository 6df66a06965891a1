/*
 * Turns result words, float bit patterns and interpreter fault codes into the text that verdicts
 * print. The append functions add to the caller's buffer and return false once it cannot grow,
 * possibly after part of the text went in. A float takes two steps that the caller joins:
 * append_float_bits_text makes decimal text from the bits, and append_float_value sets a decimal
 * text beside the hex pattern.
 */
#include <cstring>

#include "exact/shortest.h"
#include "exact/softfloat.h"
#include "examples/verdicts.h"
#include "front/diag.h"
#include "ir/interp.h"
#include "runtime/fmt.h"
#include "sema/decls.h"
#include "sema/types.h"

// The texts of values and faults in verdicts.
namespace examples {

namespace {

bool push_bytes(mem::Buffer* out, mem::Bytes s) { return mem::buffer_append(out, s.ptr, s.len); }

// Appends s with every byte outside 0x20..0x7e made a space.
bool push_printable(mem::Buffer* out, mem::Bytes s) {
  for (uint64_t i = 0; i < s.len; i++) {
    uint8_t c = s.ptr[i];
    if (!mem::buffer_push_byte(out, c >= 0x20 && c <= 0x7e ? c : ' ')) return false;
  }
  return true;
}

// Whether a type is a float, and its format.
bool float_format(sema::TypeId type, consts::FloatFormat* format) {
  // The subtraction below relies on the type ids from f16 to f64 being consecutive and in the
  // order of the format numbers.
  if (type < sema::kTypeF16 || type > sema::kTypeF64) return false;
  *format = type - sema::kTypeF16;
  return true;
}

}  // namespace

mem::Bytes interp_fault_text(uint32_t fault) {
  switch (fault) {
    case ir::kFaultDivide: return mem::lit("division by zero");
    case ir::kFaultTrap: return mem::lit("no arm of a `match` was taken");
    case ir::kFaultBounds: return mem::lit("a read or write past the end of an object");
    case ir::kFaultDangling: return mem::lit("a read or write of a variable after its scope ended");
    case ir::kFaultReadonly: return mem::lit("a write to a string literal");
    // kFaultBudget and kFaultStop have no words here: report_interpreter_stop handles both before
    // it asks for a text.
    default: return mem::lit("an operation the interpreter does not know");
  }
}

bool append_example_value(const sema::CompileState* st, sema::TypeId type, uint64_t word, mem::Buffer* out) {
  uint8_t buf[fmt::DEC_DIGITS];
  if (type == sema::kTypeBool) return push_bytes(out, word == 0 ? mem::lit("false") : mem::lit("true"));
  sema::TypeKind kind = sema::type_kind(st, type);
  if (kind == sema::TypeKind::Enum) {
    uint32_t e = sema::type_a(st, type);
    const sema::EnumTable* enums = &st->decls.enums;
    // The word is the variant's index within its own enum: with first_variant 10 and word 2 the
    // name is variants[12].
    if (word < enums->variant_count[e]) {
      front::TokenIndex name = enums->variants[enums->first_variant[e] + word];
      return push_bytes(out, mem::lit(".")) &&
             push_bytes(out, front::module_token_text(st, enums->module[e], name));
    }
    return push_bytes(out, fmt::dec(word, buf));
  }
  bool is_signed = type >= sema::kTypeI8 && type <= sema::kTypeIsz;
  // Only bit 63 is tested, so narrower signed values must arrive sign-extended. 0xFFFFFFFFFFFFFFFB
  // gives ~word + 1 = 5 and prints as -5.
  if (is_signed && (word >> 63) != 0) {
    return push_bytes(out, mem::lit("-")) && push_bytes(out, fmt::dec(~word + 1, buf));
  }
  return push_bytes(out, fmt::dec(word, buf));
}

bool append_float_value(sema::TypeId type, uint64_t bits, mem::Bytes text, mem::Buffer* out) {
  consts::FloatFormat format = 0;
  float_format(type, &format);
  uint32_t digits = format == consts::FMT_F16 ? 4 : format == consts::FMT_F32 ? 8 : 16;
  static constexpr char kHex[] = "0123456789abcdef";
  uint8_t hex[16];
  // Highest digit first: an f16 of 0x3c00 shifts by 12, 8, 4 and 0 and gives 3c00.
  for (uint32_t k = 0; k < digits; k++) hex[k] = static_cast<uint8_t>(kHex[(bits >> (4 * (digits - 1 - k))) & 15]);
  return push_printable(out, text) && push_bytes(out, mem::lit(" (0x")) && push_bytes(out, mem::Bytes{hex, digits}) &&
         push_bytes(out, mem::lit(")"));
}

bool append_float_bits_text(sema::TypeId type, uint64_t bits, mem::Buffer* out) {
  uint8_t buf[consts::floats::FLOAT_MAX];
  consts::FloatFormat format = 0;
  float_format(type, &format);
  switch (format) {
    case consts::FMT_F16:
      // Widening to f32 loses nothing, because f32 can represent each f16 value.
      return push_bytes(out, consts::floats::f32_bits(static_cast<uint32_t>(consts::sf_convert(
                                                           bits & 0xffff, consts::FMT_F16, consts::FMT_F32)),
                                                       buf));
    case consts::FMT_F32:
      return push_bytes(out, consts::floats::f32_bits(static_cast<uint32_t>(bits), buf));
    default:
      return push_bytes(out, consts::floats::f64_bits(bits, buf));
  }
}

}  // namespace examples
