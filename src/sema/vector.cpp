/*
 * Parses names such as `i32x4` into a type kind, element kind and lane count, interns them as type
 * ids, and later reads those facts back for type tests, swizzles and lane checks. The readers take
 * the element kind from type_a and the lane count from type_b without testing the id, so callers
 * run the type tests first. Much of the arithmetic rests on the order of the scalar kinds: signed
 * below 5, unsigned 5 to 9, floats from 10, with a scalar's type id being its kind plus 2. Failed
 * interning sets out_of_memory in the shared state and reports no message here.
 */
#include "sema/vector.h"

#include "consts/eval.h"
#include "front/node_walk.h"
#include "front/parse_tree.h"
#include "sema/compile_state.h"
#include "sema/diag.h"
#include "sema/scalar.h"

namespace sema {

namespace {

using sema::CompileState;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Whether `letter` allows elements of `width` bits.
bool width_allowed(uint8_t letter, uint32_t width) {
  // Floats have no 8-bit form, so `f` needs its own list; `i`, `u` and `m` share the integer
  // widths.
  if (letter == 'f') return width == 16 || width == 32 || width == 64;
  return is_element_width(width);
}

bool is_power_of_two_8_to_32(uint64_t bytes) { return bytes == 8 || bytes == 16 || bytes == 32; }

// "; three lanes are only ..." after the shape message of a name ending in x3.
void append_three_element_hint(CompileState* st, mem::Bytes name) {
  if (name.len >= 2 && name.ptr[name.len - 2] == 'x' && name.ptr[name.len - 1] == '3') {
    diag_text(st, mem::lit("; three lanes are only `f32x3`, `f64x3`, `m32x3` and `m64x3`"));
  }
}

bool bytes_are(mem::Bytes a, const char* text) { return mem::eq(a, mem::cstr(text)); }

}  // namespace

// Reads letter, width, `x` and count from left to right. The outputs are written before the shape
// is judged, so a bad shape fills them too; only kVectorNameNone leaves them untouched.
uint8_t parse_vector_name_text(mem::Bytes name, uint8_t* kind, uint32_t* element_kind, uint32_t* count) {
  if (name.len < 4) return kVectorNameNone;
  uint8_t letter = name.ptr[0];
  if (letter != 'i' && letter != 'u' && letter != 'f' && letter != 'm') return kVectorNameNone;
  uint64_t i = 1;
  uint32_t width = 0;
  bool any_digit = false;
  while (i < name.len && is_digit(name.ptr[i])) {
    // The limit is tested after each digit, so width never exceeds 10009 and a long run of digits
    // cannot overflow it.
    width = width * 10 + (name.ptr[i] - '0');
    // Leading zeros are digits like any other; only the value is limited.
    if (width > 1000) return kVectorNameNone;
    any_digit = true;
    i++;
  }
  if (!any_digit || i >= name.len || name.ptr[i] != 'x') return kVectorNameNone;
  // An impossible width makes an ordinary name, not an error: `i7x4` and `f8x4` answer
  // kVectorNameNone, while `i32x5` has a real width and goes on to be a bad shape.
  if (!width_allowed(letter, width)) return kVectorNameNone;
  i++;
  uint32_t n = 0;
  bool agnostic = false;
  // `w` counts only as the last byte. `i32xw2` takes the digit branch, finds no digit and is an
  // ordinary name.
  if (i + 1 == name.len && name.ptr[i] == 'w') {
    agnostic = true;
  } else {
    uint64_t digits = 0;
    while (i < name.len && is_digit(name.ptr[i])) {
      // A fourth digit makes the word an ordinary name, which also keeps n at 999 or less:
      // `i32x999` is a bad shape, `i32x1000` is no vector name.
      if (digits == 3) return kVectorNameNone;
      n = n * 10 + (name.ptr[i] - '0');
      digits++;
      i++;
    }
    if (digits == 0 || i != name.len) return kVectorNameNone;
  }
  uint32_t ek = 0;
  switch (letter) {
    case 'i': ek = int_kind_for_width(width, true); break;
    case 'u': ek = int_kind_for_width(width, false); break;
    // Masks carry the unsigned kind of their width, the same kind mask_type_of uses, so `m32x4`
    // and the mask of `f32x4` intern as the same triple.
    case 'm': ek = int_kind_for_width(width, false); break;
    default: ek = float_kind_for_width(width); break;
  }
  *kind = static_cast<uint8_t>(letter == 'm' ? TypeKind::Mask : TypeKind::Vec);
  *element_kind = ek;
  *count = agnostic ? 0 : n;
  // Kept back until the shape is known: `f16x8` (16 bytes) answers kVectorNameF16, but `f16x3` (6
  // bytes) is a bad shape. `m16x8` is valid, since its element kind is u16.
  uint8_t valid = ek == kScalarF16 ? kVectorNameF16 : kVectorNameValid;
  if (agnostic) return valid;
  // Must come before the size test, which would refuse the 12 bytes of `f32x3` and the 24 bytes of
  // `f64x3`.
  if (is_three_element_exception(letter, width, n)) return kVectorNameValid;
  // The lane minimum is needed besides the size: `i64x1` fills 8 bytes and would otherwise pass.
  // The division is exact because each allowed width is a multiple of 8.
  if (n < 2 || !is_power_of_two_8_to_32(static_cast<uint64_t>(n) * width / 8)) {
    return kVectorNameBadShape;
  }
  return valid;
}

// Callers have to tell two failures apart: kNotVectorName means the word may still be something
// else, kNoType means it was a vector name that gave no type.
uint32_t resolve_vector_type_name(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                                  mem::Bytes name) {
  uint8_t kind = 0;
  uint32_t ek = 0;
  uint32_t count = 0;
  switch (parse_vector_type_name(name, &kind, &ek, &count)) {
    case kVectorNameNone:
      return kNotVectorName;
    case kVectorNameF16:
      diag_begin(st);
      diag_text(st, mem::lit("not supported by the stage-0 backend yet: the vector type `"));
      diag_text(st, name);
      diag_text(st, mem::lit("`; `f16` lanes are not implemented"));
      diag_close(st, module, report_token);
      return kNoType;
    case kVectorNameBadShape:
      diag_begin(st);
      diag_byte(st, '`');
      diag_text(st, name);
      diag_text(st, mem::lit("` is not a vector type: a vector holds 8, 16 or 32 bytes of at least two lanes"));
      append_three_element_hint(st, name);
      diag_close(st, module, report_token);
      return kNoType;
    case kVectorNameValid:
      break;
  }
  TypeId t = intern_type(st, static_cast<TypeKind>(kind), ek, count);
  // This is the one path that returns kNoType without a message; the flag is the only trace of the
  // failure.
  if (t == kNoType) st->out_of_memory = 1;
  return t;
}

bool is_element_width(uint32_t bits) { return bits == 8 || bits == 16 || bits == 32 || bits == 64; }

uint32_t float_kind_for_width(uint32_t bits) {
  if (bits == 16) return kScalarF16;
  if (bits == 32) return kScalarF32;
  return kScalarF64;
}

// The 64-bit kind is the starting value, so any other width falls to it. Unsigned kinds lie 5
// above their signed partners: 16 bits gives 1 signed and 6 unsigned.
uint32_t int_kind_for_width(uint32_t bits, bool is_signed) {
  uint32_t k = 3;
  if (bits == 8) k = 0;
  else if (bits == 16) k = 1;
  else if (bits == 32) k = 2;
  return is_signed ? k : k + 5;
}

bool is_three_element_exception(uint8_t letter, uint32_t width, uint32_t count) {
  return count == 3 && (letter == 'f' || letter == 'm') && (width == 32 || width == 64);
}

// The result is a Vec or a scalar, never a mask, even when `vector` is a mask. From an i32 vector,
// n = 2 gives 8 bytes and a type, while n = 3 gives 12 bytes and kNoVectorShape.
uint32_t vector_type_of(CompileState* st, TypeId vector, uint32_t n) {
  uint32_t ek = type_a(st, vector);
  if (n == 1) return ek + 2;
  uint64_t bytes = static_cast<uint64_t>(n) * (scalar_bits(ek) / 8);
  // Only float kinds are tested here, so a three-lane mask type cannot be asked for through this
  // function.
  bool three = n == 3 && (ek == kScalarF32 || ek == kScalarF64);
  if (!three && !is_power_of_two_8_to_32(bytes)) return kNoVectorShape;
  TypeId t = intern_type(st, TypeKind::Vec, ek, n);
  if (t == kNoType) {
    // The return value is the same as for a missing shape; callers that report must look at
    // out_of_memory to tell the two apart.
    st->out_of_memory = 1;
    return kNoVectorShape;
  }
  return t;
}

TypeId mask_type_of(CompileState* st, TypeId vector) {
  TypeId t = intern_type(st, TypeKind::Mask, unsigned_kind_of(type_a(st, vector)), type_b(st, vector));
  if (t == kNoType) {
    st->out_of_memory = 1;
    // Handing back the vector keeps a usable type id in the caller's hands, so success cannot be
    // judged from the result, only from the flag.
    return vector;
  }
  return t;
}

// Accepts kinds 0 to 12 only: the float table has three entries and is indexed by kind - 10
// without a bounds check.
uint32_t unsigned_kind_of(uint32_t kind) {
  static constexpr uint8_t kFloatUnsigned[3] = {kScalarU16, kScalarU32, kScalarU64};
  if (kind < 5) return kind + 5;
  if (kind < 10) return kind;
  return kFloatUnsigned[kind - 10];
}

// Works for vectors and masks alike; a mask shows up as unsigned because of its element kind. For
// `f32x4`, kind 11 gives element type 13, unsigned kind 7, unsigned type 9 and float format 1.
void vector_info(const CompileState* st, TypeId type, VectorInfo* out) {
  uint32_t k = type_a(st, type);
  uint32_t u = unsigned_kind_of(k);
  out->element_kind = k;
  out->element_type = k + 2;
  out->is_signed = k < 5;
  out->is_float = k > 9;
  // Wraps around for integer kinds (kind 2 gives 4294967288), so read it only when is_float is
  // set.
  out->float_format = k - 10;
  out->unsigned_kind = u;
  out->unsigned_type = u + 2;
  // Relies on is_float being filled above, and integer_type in turn relies on this field; keep the
  // order.
  out->integer_kind = out->is_float ? u : k;
  out->integer_type = out->integer_kind + 2;
  out->element_bytes = element_bytes(st, type);
  out->element_count = element_count(st, type);
  out->is_mask = type_kind(st, type) == TypeKind::Mask;
}

// The bounds test that guards the table lookups: the tests below call it first, so && stops before
// type_kind or type_a sees an id outside the table.
bool is_table_type(const CompileState* st, TypeId id) {
  return id >= kBuiltinTypeCount && id < st->types.count;
}

bool is_vector_type(const CompileState* st, TypeId id) {
  return is_table_type(st, id) && type_kind(st, id) == TypeKind::Vec;
}

bool is_mask_type(const CompileState* st, TypeId id) {
  return is_table_type(st, id) && type_kind(st, id) == TypeKind::Mask;
}

bool is_vector_or_mask(const CompileState* st, TypeId id) {
  return is_vector_type(st, id) || is_mask_type(st, id);
}

bool is_float_vector(const CompileState* st, TypeId id) {
  // Float kinds come last in the numbering, so one comparison covers all three. Masks are never
  // float vectors, not even the mask of one.
  return is_vector_type(st, id) && type_a(st, id) >= kScalarF16;
}

bool is_fixed_vector(const CompileState* st, TypeId id) {
  return is_vector_type(st, id) && type_b(st, id) != 0;
}

// These are the vectors whose lanes the letters x y z w can name. Masks and width-agnostic vectors
// fail through is_fixed_vector.
bool is_small_fixed_vector(const CompileState* st, TypeId id) {
  return is_fixed_vector(st, id) && type_b(st, id) >= 2 && type_b(st, id) <= 4;
}

bool is_three_element_vector(const CompileState* st, TypeId id) {
  return is_vector_or_mask(st, id) && type_b(st, id) == 3;
}

TypeId element_scalar_type(const CompileState* st, TypeId vector) { return type_a(st, vector) + 2; }

TypeId vector_sum_type(const CompileState* st, TypeId vector, bool wide) {
  uint32_t k = type_a(st, vector);
  if (!wide) return k + 2;
  // Float elements answer u64 like the unsigned kinds after them; the
  // checker refuses the call itself on a float vector.
  return k < kScalarU8 ? kTypeI64 : kTypeU64;
}

// Each suggestion is a full 32-byte shape, and all kinds other than f32 and f64 share `i8x32`.
mem::Bytes example_vector_name(const CompileState* st, TypeId vector) {
  uint32_t k = type_a(st, vector);
  if (k == kScalarF64) return mem::lit("f64x4");
  if (k == kScalarF32) return mem::lit("f32x8");
  return mem::lit("i8x32");
}

// Looks at the letters only; whether the vector has such a lane is for the caller to check, as `w`
// passes here even for a two-lane vector.
bool is_swizzle_name(mem::Bytes name) {
  if (name.len < 1 || name.len > 4) return false;
  for (uint64_t i = 0; i < name.len; i++) {
    if (swizzle_letter_index(name.ptr[i]) == 4) return false;
  }
  return true;
}

uint32_t swizzle_letter_index(uint8_t byte) {
  switch (byte) {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    case 'w': return 3;
    default: return 4;
  }
}

// The first letter takes the lowest two bits: `zx` gives 2, `wzyx` gives 3 + 8 + 16 + 0 = 27. The
// code does not hold the length (`x` and `xx` are both 0), so the length must be known separately.
uint32_t swizzle_code(mem::Bytes name) {
  uint32_t code = 0;
  for (uint64_t i = 0; i < name.len && i < 4; i++) {
    // The mask turns a foreign byte, index 4, into lane 0, so the name has to pass is_swizzle_name
    // beforehand.
    code |= (swizzle_letter_index(name.ptr[i]) & 3) << (2 * i);
  }
  return code;
}

bool has_repeated_letter(mem::Bytes name) {
  for (uint64_t i = 0; i < name.len; i++) {
    for (uint64_t j = i + 1; j < name.len; j++) {
      if (name.ptr[i] == name.ptr[j]) return true;
    }
  }
  return false;
}

// Applies the tests of check_swizzle without messages, apart from the repeated-letter rule, which
// concerns assignment only. One letter gives the element's scalar type. It can still set
// out_of_memory through vector_type_of.
TypeId swizzle_read_type(CompileState* st, TypeId vector, mem::Bytes name, TypeId fallback) {
  if (!is_small_fixed_vector(st, vector) || !is_swizzle_name(name)) return fallback;
  uint32_t count = type_b(st, vector);
  for (uint64_t i = 0; i < name.len; i++) {
    if (swizzle_letter_index(name.ptr[i]) >= count) return fallback;
  }
  uint32_t t = vector_type_of(st, vector, static_cast<uint32_t>(name.len));
  return t == kNoVectorShape ? fallback : t;
}

// The tests run from general to specific and stop at the first failure, so at most one message
// appears. On failure code and type stay at 0 and kNoType.
bool check_swizzle(CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId vector,
                   mem::Bytes name, bool assigned, uint32_t* code, TypeId* type) {
  *code = 0;
  *type = kNoType;
  if (!is_swizzle_name(name)) {
    begin_type_message(st, vector);
    diag_text(st, mem::lit("` has no field `"));
    diag_text(st, name);
    diag_byte(st, '`');
    diag_close(st, module, report_token);
    return false;
  }
  // Comes before the small-vector test, which also fails for count 0 but would give a message
  // about the number of lanes.
  if (type_b(st, vector) == 0) {
    begin_type_message(st, vector);
    diag_text(st, mem::lit("` has no swizzle `."));
    diag_text(st, name);
    diag_text(st, mem::lit("`: its lane count is not a constant"));
    diag_close(st, module, report_token);
    return false;
  }
  // Masks end up here as well, whatever their lane count, since only Vec types count as small
  // fixed vectors.
  if (!is_small_fixed_vector(st, vector)) {
    begin_type_message(st, vector);
    diag_text(st, mem::lit("` has no swizzle `."));
    diag_text(st, name);
    diag_text(st, mem::lit("`: swizzles name the lanes of a vector of 2 to 4 lanes; use `simd.part`"));
    diag_close(st, module, report_token);
    return false;
  }
  uint32_t c = swizzle_code(name);
  uint32_t count = type_b(st, vector);
  for (uint64_t i = 0; i < name.len; i++) {
    if (swizzle_letter_index(name.ptr[i]) >= count) {
      begin_type_message(st, vector);
      diag_text(st, mem::lit("` has no lane `"));
      diag_byte(st, name.ptr[i]);
      diag_byte(st, '`');
      diag_close(st, module, report_token);
      return false;
    }
  }
  // Reading `v.xx` copies one lane twice and is fine; as an assignment target it would give lane x
  // two values.
  if (assigned && has_repeated_letter(name)) {
    diag_begin(st);
    diag_text(st, mem::lit("the swizzle `."));
    diag_text(st, name);
    diag_text(st, mem::lit("` names a lane twice, so it cannot be assigned"));
    diag_close(st, module, report_token);
    return false;
  }
  uint32_t t = vector_type_of(st, vector, static_cast<uint32_t>(name.len));
  // Lanes that all exist can still form no type: `.xyz` of an `i32x4` makes 12 bytes. The result
  // may also be wider than the source, as `.xyxy` of an `i32x2` makes an `i32x4`.
  if (t == kNoVectorShape) {
    if (st->out_of_memory) return false;
    TypeId e = element_scalar_type(st, vector);
    diag_begin(st);
    diag_text(st, mem::lit("the swizzle `."));
    diag_text(st, name);
    diag_text(st, mem::lit("` makes "));
    diag_number(st, name.len);
    diag_text(st, mem::lit(" lanes of `"));
    diag_type(st, e);
    diag_text(st, mem::lit("`, and `"));
    diag_type(st, e);
    diag_byte(st, 'x');
    diag_number(st, name.len);
    diag_text(st, mem::lit("` is not a vector type"));
    diag_close(st, module, report_token);
    return false;
  }
  *code = c;
  *type = t;
  return true;
}

bool check_element_index(CompileState* st, front::FileIndex module, front::NodeIndex index_node, TypeId vector) {
  // A trial evaluation: whatever it reports is cut away again.
  uint64_t rows = diag_row_count(st);
  uint64_t text = diag_text_length(st);
  consts::ConstValue v{};
  bool ok = consts::eval_const_expr(st, module, index_node, consts::kNoEnum, &v);
  // Must precede any message of this function, or the cut would remove that message too.
  diag_truncate(st, rows, text);
  // Anything but an integer constant that fits in the low 64 bits is passed as fine here,
  // including an index that does not evaluate.
  if (!ok || (v.kind != consts::kConstUntypedInt && v.kind != consts::kConstTypedInt) || v.hi != 0) return true;
  uint32_t count = type_b(st, vector);
  // A width-agnostic vector's lane count is not known here; run time checks.
  if (count == 0 || v.lo < count) return true;
  begin_type_message(st, vector);
  diag_text(st, mem::lit("` has no lane "));
  diag_number(st, v.lo);
  diag_text(st, mem::lit("; its lanes are 0 to "));
  diag_number(st, count - 1);
  diag_close(st, module, front::node_a(&st->file_view.ptr[module].tree, index_node));
  return false;
}

// The result runs opposite to the check functions above: true means an error was reported, false
// means the caller may go on.
bool report_element_count(CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId type,
                          mem::Bytes operation, mem::Bytes noun) {
  if (!is_three_element_vector(st, type)) return false;
  diag_begin(st);
  diag_byte(st, '`');
  diag_text(st, operation);
  diag_text(st, mem::lit("` needs a "));
  diag_text(st, noun);
  diag_text(st, mem::lit(" of 2, 4, 8, ... lanes, found `"));
  diag_type(st, type);
  diag_byte(st, '`');
  diag_close(st, module, report_token);
  return true;
}

// Meant for fixed vectors; a width-agnostic type would print its stored count of 0 as the number
// needed.
void report_element_count_mismatch(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                                   TypeId vector, uint64_t found) {
  begin_type_message(st, vector);
  diag_text(st, mem::lit("` needs "));
  diag_number(st, type_b(st, vector));
  diag_text(st, mem::lit(" lanes, found "));
  diag_number(st, found);
  diag_close(st, module, report_token);
}

void report_element_source(CompileState* st, front::FileIndex module, front::TokenIndex report_token, TypeId vector,
                           TypeId found) {
  begin_type_message(st, vector);
  diag_text(st, mem::lit("` takes lanes of `"));
  diag_type(st, element_scalar_type(st, vector));
  diag_text(st, mem::lit("` from scalars or fixed width vectors, found `"));
  diag_type(st, found);
  diag_byte(st, '`');
  diag_close(st, module, report_token);
}

// Leaves the diagnostic open and the backquote unclosed: the caller's next text must start with
// the closing backquote, and the caller must end with diag_close.
void begin_type_message(CompileState* st, TypeId type) {
  diag_begin(st);
  diag_byte(st, '`');
  diag_type(st, type);
}

uint8_t vector_arith_op(uint8_t token_kind) {
  switch (static_cast<front::TokenKind>(token_kind)) {
    case front::TokenKind::Plus: return 2;
    case front::TokenKind::Minus: return 3;
    case front::TokenKind::Star: return 12;
    case front::TokenKind::Slash: return 21;
    // Comparisons land here too, so 63 alone does not mean that the operator is refused;
    // vector_operator_allowed asks is_comparison_token as well.
    default: return 63;
  }
}

bool is_comparison_token(uint8_t token_kind) {
  switch (static_cast<front::TokenKind>(token_kind)) {
    case front::TokenKind::Lt:
    case front::TokenKind::Gt:
    case front::TokenKind::EqEq:
    case front::TokenKind::BangEq:
    case front::TokenKind::LtEq:
    case front::TokenKind::GtEq:
      return true;
    default:
      return false;
  }
}

bool vector_operator_allowed(uint8_t token_kind) {
  return vector_arith_op(token_kind) != 63 || is_comparison_token(token_kind);
}

// Matches the shape of the tree and the spelling of the tokens, with no name lookup: a CALL of a
// FIELD on the plain identifier `simd`. Each node kind is tested before its children are read.
front::NodeIndex splat_argument(const CompileState* st, front::FileIndex module, front::NodeIndex node) {
  const front::ParseTree* t = &st->file_view.ptr[module].tree;
  if (front::node_kind(t, node) != front::NodeKind::CALL) return kNotSplat;
  uint32_t callee = front::node_b(t, node);
  if (front::node_kind(t, callee) != front::NodeKind::FIELD) return kNotSplat;
  uint32_t base = front::node_b(t, callee);
  if (front::node_kind(t, base) != front::NodeKind::IDENT) return kNotSplat;
  if (!bytes_are(module_token_text(st, module, front::node_a(t, base)), "simd")) return kNotSplat;
  // The FIELD node's own token is followed directly by the field name, hence the + 1.
  if (!bytes_are(module_token_text(st, module, front::node_a(t, callee) + 1), "splat")) return kNotSplat;
  uint32_t args = front::node_c(t, node);
  // A call without an argument list has 0 here, so this is tested before the list is counted.
  if (args == 0 || front::list_count(t, args) != 1) return kNotSplat;
  return front::arg_node(front::list_item(t, args, 0));
}

bool is_vector_literal_call(const CompileState* st, front::FileIndex module, front::NodeIndex node) {
  const front::ParseTree* t = &st->file_view.ptr[module].tree;
  if (front::node_kind(t, node) != front::NodeKind::CALL) return false;
  uint32_t callee = front::node_b(t, node);
  if (front::node_kind(t, callee) != front::NodeKind::IDENT) return false;
  uint8_t kind = 0;
  uint32_t ek = 0;
  uint32_t count = 0;
  mem::Bytes name = module_token_text(st, module, front::node_a(t, callee));
  // Names with f16 lanes or a bad shape are no literals here, and nothing is reported about them.
  return parse_vector_type_name(name, &kind, &ek, &count) == kVectorNameValid;
}

// Walks down the operands and stops at the first call. In `a[f(x)] + 1` it goes from BINARY to
// INDEX to its index operand, a CALL, and answers true.
bool expr_has_call(const front::ParseTree* t, front::NodeIndex node) {
  front::NodeKind kind = front::node_kind(t, node);
  // This switch has to come first: as_expr below is reached only with a kind of the Expr class.
  switch (front::node_class(kind)) {
    case front::NodeClass::Expr:
      break;
    case front::NodeClass::None:
    case front::NodeClass::Type:
      // No operand, or a type standing for a value: no call in it.
      return false;
    case front::NodeClass::Stmt:
    case front::NodeClass::Decl:
    case front::NodeClass::Part:
    case front::NodeClass::Model:
      // Never an operand of an expression.
      return false;
  }
  switch (front::as_expr(kind)) {
    case front::ExprNode::BINARY:
    case front::ExprNode::INDEX:
      return expr_has_call(t, front::node_b(t, node)) || expr_has_call(t, front::node_c(t, node));
    case front::ExprNode::UNARY:
    case front::ExprNode::FIELD:
      return expr_has_call(t, front::node_b(t, node));
    case front::ExprNode::CALL:
      return true;
    case front::ExprNode::IDENT:
    case front::ExprNode::INT:
    case front::ExprNode::FLOAT:
    case front::ExprNode::STR:
    case front::ExprNode::CHAR:
    case front::ExprNode::TRUE:
    case front::ExprNode::FALSE:
    case front::ExprNode::NIL:
    case front::ExprNode::ENUMLIT:
    case front::ExprNode::TUPLE:
    case front::ExprNode::T_GENLEN:
      // Nothing below these is searched.
      return false;
  }
  return false;
}

}  // namespace sema
