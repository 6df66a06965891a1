// Compile-time constant values, the integer limits of the ten integer kinds,
// and the message pieces that describe a constant.
//
// ConstValue is the value of a constant everywhere: the constant columns of
// the declaration tables, local constants, name resolution, the evaluator and
// constant folding. Integer payloads are 128-bit two's complement; typed
// integers always lie within their kind's limits on the target.
#pragma once

#include <cstdint>

#include "exact/int128.h"
#include "front/load_state.h"

namespace sema {
struct CompileState;
}

namespace consts {

// Kinds of constants (rows in consts/const_kinds.def).
enum ConstKind : uint8_t {
#define CONST_KIND(name, text) kConst##name,
#include "consts/const_kinds.def"
};
static_assert(kConstFloatLiteral == 4);

// A compile-time constant. `lo`/`hi` are a 128-bit two's-complement payload:
// the integer value; for a bool lo = 0 or 1; for an enum value lo = the
// variant's number and enum_type = the enum's row (not a type id); for a
// float literal lo = its token and hi = the file that holds it.
// `int_kind` is the ScalarKind 0..9 of a typed integer; for a float literal 1
// when it is negated.
struct ConstValue {
  uint8_t kind;  // ConstKind
  uint8_t int_kind;
  uint32_t enum_type;
  uint64_t lo;
  uint64_t hi;
};
static_assert(sizeof(ConstValue) == 24);

// Kind 0 (untyped integer) with every other field and the payload 0.
inline void const_value_clear(ConstValue* v) {
  v->kind = kConstUntypedInt;
  v->int_kind = 0;
  v->enum_type = 0;
  v->lo = 0;
  v->hi = 0;
}

// An untyped integer with the payload v.
void const_value_from_int(const Int128& v, ConstValue* out);

// A bool: 1 when the low byte of `flag` is not zero, else 0.
void const_value_from_bool(uint64_t flag, ConstValue* out);

// A typed integer of `kind` whose payload is already reduced to the kind.
void const_value_typed(uint32_t kind, const Int128& v, ConstValue* out);

// The payload of a value as an Int128.
inline Int128 const_value_payload(const ConstValue& v) {
  return Int128{v.lo, static_cast<int64_t>(v.hi)};
}

// Copies the cached value of a top-level constant out of the five value
// columns of its constant row.
void module_const_get(const sema::CompileState* st, uint32_t const_row, ConstValue* out);

// Stores a value into the five value columns of a constant row.
void module_const_set(sema::CompileState* st, uint32_t const_row, const ConstValue* value);

// ---------------------------------------------------------------------------
// Integer limits of the ScalarKinds 0..9 (signed 0..4, unsigned 5..9). The
// plain forms take isz and usz as 64 bits; the target forms narrow them to 32
// bits when the state's wasm32 flag is set.

inline bool int_kind_is_signed(uint32_t kind) { return kind < 5; }

// The largest value of a kind of the given width.
uint64_t int_kind_max_for_width(uint32_t kind, uint32_t width);
// The smallest and largest value of a kind of the given width.
void int_kind_limits_for_width(uint32_t kind, uint32_t width, Int128* min, Int128* max);
// Reduces `bits` to `width` bits and sign-extends (signed kinds) or
// zero-extends (unsigned kinds) the result into an Int128.
void int_extend_to_width(uint32_t kind, uint32_t width, uint64_t bits, Int128* out);

uint64_t int_kind_max(uint32_t kind);
uint64_t int_kind_max_target(const sema::CompileState* st, uint32_t kind);
void int_kind_limits(uint32_t kind, Int128* min, Int128* max);
void int_kind_limits_target(const sema::CompileState* st, uint32_t kind, Int128* min, Int128* max);
// int_extend_to_width with the kind's width on the target; returns that width.
uint32_t int_extend_to_kind(const sema::CompileState* st, uint32_t kind, uint64_t bits, Int128* out);

// ---------------------------------------------------------------------------
// Message pieces, appended to the diagnostic being built.

// What the constant is: "an integer", "`i32`", "`bool`", "a float", or the
// enum's declared name in backticks.
void write_const_kind(sema::CompileState* st, const ConstValue& value);

// 1 when `value` lies within the kind's target limits; otherwise reports
// "`<value>` does not fit in `<kind>`" at (module, token) and returns 0.
int report_const_not_fit(sema::CompileState* st, front::FileIndex module, front::TokenIndex token, uint32_t kind,
                         const Int128& value);

}  // namespace consts
