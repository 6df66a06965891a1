// Vector and mask types: the naming rule (`i32x4`, `u8x16`, `f32x3`, `m32x4`,
// `f32xw`), which shapes exist, and the vector facts and checks that both
// checkers share: element facts, mask types, swizzles, constant element
// indexes, element-count messages and the constant checks of vector
// arithmetic with a `simd.splat` or vector-literal right operand.
//
// Vector types are interned triples (vec, element ScalarKind, count) and
// masks (mask, unsigned ScalarKind of the width, count); count 0 is the
// width-agnostic `xw` form, which stands for the widest vector of 32 bytes.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"
#include "sema/types.h"

namespace sema {
struct CompileState;
}

namespace sema {

// Results of parse_vector_type_name.
enum VectorNameResult : uint8_t {
  // An ordinary name.
  kVectorNameNone = 0,
  // A vector or mask type that exists.
  kVectorNameValid = 1,
  // A valid shape with f16 elements (not supported yet).
  kVectorNameF16 = 2,
  // Shaped like a vector name, but no such shape exists.
  kVectorNameBadShape = 3,
};

// Result of vector_type_of when no vector of the asked shape exists.
inline constexpr uint32_t kNoVectorShape = static_cast<uint32_t>(-16);
// Result of resolve_vector_type_name for a word that is no vector name.
inline constexpr uint32_t kNotVectorName = static_cast<uint32_t>(-2);

// Facts about the elements of a vector or mask type.
struct VectorInfo {
  uint32_t element_type;
  uint32_t element_kind;
  uint32_t unsigned_type;  // the unsigned integer of the element width
  uint32_t unsigned_kind;
  uint32_t integer_type;  // the element type for integers, unsigned_type for floats
  uint32_t integer_kind;
  uint32_t float_format;  // element kind - 10; meaningful for floats only
  uint64_t element_bytes;
  uint32_t element_count;  // 32 / element bytes when width-agnostic
  uint8_t is_signed;
  uint8_t is_mask;
  uint8_t is_float;
};

// ---------------------------------------------------------------------------
// Names and types.

// parse_vector_type_name after its first-bytes filter: the whole rule.
uint8_t parse_vector_name_text(mem::Bytes name, uint8_t* kind, uint32_t* element_kind, uint32_t* count);

// Reads a vector or mask type name; on kVectorNameValid and kVectorNameF16
// fills the type kind (TypeKind Vec or Mask), element ScalarKind and count
// (0 for `xw`).
inline uint8_t parse_vector_type_name(mem::Bytes name, uint8_t* kind, uint32_t* element_kind,
                                      uint32_t* count) {
  // Every vector name has at least 4 bytes and starts with a lane letter and
  // a digit. The checker asks about most identifiers it meets; this filter
  // turns almost all of them away without a call.
  if (name.len < 4) return kVectorNameNone;
  uint8_t letter = name.ptr[0];
  if (letter != 'i' && letter != 'u' && letter != 'f' && letter != 'm') return kVectorNameNone;
  if (static_cast<uint8_t>(name.ptr[1] - '0') > 9) return kVectorNameNone;
  return parse_vector_name_text(name, kind, element_kind, count);
}

// The type a vector or mask name denotes; kNoType after a message at
// report_token, kNotVectorName when the word is an ordinary name.
uint32_t resolve_vector_type_name(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                                  mem::Bytes name);

// 8, 16, 32 or 64.
bool is_element_width(uint32_t bits);
// 16 f16, 32 f32, anything else f64.
uint32_t float_kind_for_width(uint32_t bits);
// 8, 16, 32, anything else 64, as a signed or unsigned ScalarKind.
uint32_t int_kind_for_width(uint32_t bits, bool is_signed);
// Count 3 with letter 'f' or 'm' and width 32 or 64.
bool is_three_element_exception(uint8_t letter, uint32_t width, uint32_t count);

// The vector of n elements of the vector's element kind (n = 1: the element
// type); kNoVectorShape when no such vector exists or interning failed.
uint32_t vector_type_of(sema::CompileState* st, TypeId vector, uint32_t n);

// The mask type of a vector; the vector itself when interning failed.
TypeId mask_type_of(sema::CompileState* st, TypeId vector);

// Signed kinds + 5, unsigned kinds themselves, f16/f32/f64 -> u16/u32/u64.
uint32_t unsigned_kind_of(uint32_t kind);

void vector_info(const sema::CompileState* st, TypeId type, VectorInfo* out);

// Type tests; each is false for builtin ids and ids not in the table.
bool is_table_type(const sema::CompileState* st, TypeId id);
bool is_vector_type(const sema::CompileState* st, TypeId id);
bool is_mask_type(const sema::CompileState* st, TypeId id);
bool is_vector_or_mask(const sema::CompileState* st, TypeId id);
bool is_float_vector(const sema::CompileState* st, TypeId id);
bool is_fixed_vector(const sema::CompileState* st, TypeId id);
bool is_small_fixed_vector(const sema::CompileState* st, TypeId id);
bool is_three_element_vector(const sema::CompileState* st, TypeId id);

// The element's scalar type id.
TypeId element_scalar_type(const sema::CompileState* st, TypeId vector);

// The type of simd.sum (the element type) or, with wide, of simd.sum_wide
// (u64 for unsigned elements, i64 for signed).
TypeId vector_sum_type(const sema::CompileState* st, TypeId vector, bool wide);

// A fixed-width vector of the same element kind to suggest in messages.
mem::Bytes example_vector_name(const sema::CompileState* st, TypeId vector);

// ---------------------------------------------------------------------------
// Swizzles: 1 to 4 of the letters x y z w; code = 2 bits per letter.

bool is_swizzle_name(mem::Bytes name);
// 0..3 for x y z w, 4 for any other byte.
uint32_t swizzle_letter_index(uint8_t byte);
uint32_t swizzle_code(mem::Bytes name);
bool has_repeated_letter(mem::Bytes name);

// The type read by `v.<name>`, or the fallback when that is no valid
// swizzle. Reports nothing.
TypeId swizzle_read_type(sema::CompileState* st, TypeId vector, mem::Bytes name, TypeId fallback);

// Checks `v.<name>` (assigned: as the place of an assignment); on success
// gives the code and the result type. False after one error at report_token.
bool check_swizzle(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId vector,
                   mem::Bytes name, bool assigned, uint32_t* code, TypeId* type);

// ---------------------------------------------------------------------------
// Element checks and messages.

// A constant index beyond the vector's count reports at the index; false then.
// Non-constant and negative indexes are left to run time (true).
bool check_element_index(sema::CompileState* st, front::FileIndex module, front::NodeIndex index_node, TypeId vector);

// For a three-element vector or mask reports that `operation` needs a <noun>
// of 2, 4, 8, ... lanes; true when it reported.
bool report_element_count(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId type,
                          mem::Bytes operation, mem::Bytes noun);

// "`<T>` needs <c> lanes, found <n>".
void report_element_count_mismatch(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                                   TypeId vector, uint64_t found);

// "`<T>` takes lanes of `<E>` from scalars or fixed width vectors, found `<U>`".
void report_element_source(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                           TypeId vector, TypeId found);

// Begins a diagnostic with "`" and the type's text.
void begin_type_message(sema::CompileState* st, TypeId type);

// ---------------------------------------------------------------------------
// Vector operators and constant operands.

// The VecOp of `+ - * /` (2, 3, 12, 21); 63 for every other token kind.
uint8_t vector_arith_op(uint8_t token_kind);
// < > == != <= >=
bool is_comparison_token(uint8_t token_kind);
bool vector_operator_allowed(uint8_t token_kind);

// splat_argument's answer for a node that is not a call `simd.splat(c)`.
inline constexpr front::NodeIndex kNotSplat = 0xffffffff;

// The argument node of a call `simd.splat(c)`, or kNotSplat.
front::NodeIndex splat_argument(const sema::CompileState* st, front::FileIndex module, front::NodeIndex node);

// With `simd.splat(c)` on the right of + - * /, the constant checks of the
// operation on (left, c); true when they reported.
bool check_splat_binary(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                        uint8_t op_token_kind, uint32_t left, uint32_t right, TypeId element);

// With `simd.splat(c)` as the divisor, the constant-zero check of c.
bool check_splat_divisor(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                         uint8_t op_token_kind, uint32_t right, TypeId element);

// A call whose callee is a valid vector or mask type name.
bool is_vector_literal_call(const sema::CompileState* st, front::FileIndex module, front::NodeIndex node);

// The constant checks of an operation whose right operand is a vector
// literal (walked element by element) or a constant; true when one reported.
bool check_vector_literal_constants(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                                    uint8_t op_token_kind, uint32_t left, uint32_t right, TypeId element, bool divisor);

// Whether the expression contains a call.
bool expr_has_call(const front::ParseTree* tree, front::NodeIndex node);

}  // namespace sema
