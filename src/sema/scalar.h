// The numeric vocabulary of the language: scalar kinds with their widths and
// names, float formats, the codes of primitive type names, the test for names
// that no declaration may take, and the implicit numeric conversion table with
// the common-type rule of binary operators.
//
// Everything here is a pure function of its arguments, except that the width
// of `isz` and `usz` follows the state's wasm32 flag. Nothing allocates or
// fails.
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "sema/types.h"

namespace sema {
struct CompileState;
}

namespace sema {

// The kind of a scalar value and of a vector element (rows in
// sema/scalar_kinds.def). Its builtin type id is the kind plus 2.
enum ScalarKind : uint8_t {
#define SCALAR_KIND(name, text, bits, cls) kScalar##name,
#include "sema/scalar_kinds.def"
};
inline constexpr uint32_t kScalarKindCount = 13;
static_assert(kScalarUsz == 9 && kScalarF16 == 10 && kScalarF64 == 12);

// Float formats: IEEE binary16, binary32, binary64. A float type holds its
// format as field a; its type id is the format plus 12, its scalar kind the
// format plus 10.
enum FloatFormat : uint32_t {
  kFloatF16 = 0,
  kFloatF32 = 1,
  kFloatF64 = 2,
};

// Codes of primitive type names: 0..9 are the integer scalar kinds (type id =
// code + 2); the others name the type given beside them.
enum PrimName : uint32_t {
  kPrimBool = 10,  // type id 1
  kPrimNul = 11,   // type id 0
  kPrimF16 = 12,   // type id 12
  kPrimF32 = 13,   // type id 13
  kPrimF64 = 14,   // type id 14
  kPrimNone = 15,  // not a primitive name
};

// What a name that a declaration wants to take is (predeclared_kind).
enum PredeclaredKind : uint8_t {
  kNameFree = 0,
  kNamePredeclaredFunction = 1,
  // A primitive type name, or a vector or mask name with a valid shape or
  // with f16 elements.
  kNamePredeclaredType = 2,
  // Shaped like a vector type name, but no such shape exists.
  kNameVectorShape = 3,
};

// Bit width of a kind on 64-bit targets: 8, 16, 32, or 64 for 3, 4, 8, 9, 12
// and any value out of range.
uint32_t scalar_bits(uint32_t kind);

// scalar_bits, except 32 for isz and usz when the state's wasm32 flag is set.
uint32_t scalar_bits_on_target(const sema::CompileState* st, uint32_t kind);

// The kind's name; "usz" for 9 and for any value out of range.
mem::Bytes scalar_name(uint32_t kind);

// 16, 32 or 64 for formats 0..2 (the format is not validated).
uint32_t float_bits(uint32_t format);

// "f16", "f32", and "f64" for any other value.
mem::Bytes float_name(uint32_t format);

// The PrimName of a packed name key (mem::short_key); kPrimNone for key 0 and
// every name that is not a primitive type.
uint32_t primitive_code(uint64_t key);

// 1 for the key of a predeclared function name (cast, embed, slice, size_of,
// align_of), 2 for a primitive type name, else 0.
uint32_t predeclared_class(uint64_t key);

// Whether a declaration may take the name, and if not why (PredeclaredKind).
uint8_t predeclared_kind(mem::Bytes name);

// The message tail that follows "`<name>" for a refused name; the
// predeclared-type tail for every kind other than 1 and 3.
mem::Bytes predeclared_message(uint8_t kind);

// The implicit conversion from type id `source` to type id `target`: '.' none,
// 'i' integer widening (no code), 'f' integer to float, 'c' float widening.
// '.' whenever either id is outside 2..14.
uint8_t numeric_conversion(uint32_t target, uint32_t source);

// The common type of two different numeric operand types: a when b converts
// to a; else, unless one_way is 1, b when a converts to b; else kNoType.
TypeId common_numeric_type(TypeId a, TypeId b, uint8_t one_way);

}  // namespace sema
