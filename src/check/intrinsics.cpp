// Dispatch of `simd.*`, `bit.*` and `math.*` calls and the shared argument
// checks.
#include "check/intrinsics.h"

#include <cstring>

#include "check/bit_builtins.h"
#include "check/call.h"
#include "check/convert.h"
#include "check/expr.h"
#include "check/infer.h"
#include "check/math_builtins.h"
#include "check/simd_builtins.h"
#include "check/swizzle.h"
#include "check/vec.h"
#include "front/parse_tree.h"
#include "sema/compile_state.h"
#include "sema/diag.h"
#include "sema/vector.h"
#include "wasmcode/values.h"
#include "wasmcode/vectors.h"

namespace check {

using front::NodeKind;

namespace {

// The kinds come from intrinsics.def, expanded here to bare names and again below to table rows,
// so the enum and kIntrinsics list the same entries in the same order. INTRINSIC gets a different
// body each time, so the .def has to undefine it at its end.
enum class IntrinsicKind : uint8_t {
#define INTRINSIC(name, module, function) name,
#include "check/intrinsics.def"
};

// One callable `module.function` pair. Both strings are zero-terminated and compared by content,
// never by pointer.
struct IntrinsicRow {
  IntrinsicKind kind;
  const char* module;
  const char* function;
};

// A new .def entry gets its enumerator and row here by itself, but it also needs a case in
// lower_intrinsic and in intrinsic_type_only. Without one, those switches fall through to kNoValue
// and nothing is reported.
constexpr IntrinsicRow kIntrinsics[] = {
#define INTRINSIC(name, module, function) {IntrinsicKind::name, module, function},
#include "check/intrinsics.def"
};

// The result is a view of the characters without the terminator; nothing is copied, so the string
// must outlive it.
mem::Bytes text_of(const char* s) { return mem::Bytes{reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }

// The row of `m.f`, or null; the rows of a module keep the table's order.
const IntrinsicRow* find_intrinsic(mem::Bytes module, mem::Bytes function) {
  // Both parts must match, so two modules may each have a function of the same name.
  for (const IntrinsicRow& row : kIntrinsics) {
    if (mem::eq(module, text_of(row.module)) && mem::eq(function, text_of(row.function))) return &row;
  }
  return nullptr;
}

// intrinsic_module_word passes a matching key on to its callers and uses 0 for "no match", so none
// of these words may have the key 0.
bool is_builtin_module_word(uint64_t key) {
  return key == mem::short_key(mem::lit("simd")) || key == mem::short_key(mem::lit("bit")) ||
         key == mem::short_key(mem::lit("math"));
}

// `simd.foo(x)` gives "module `simd` has no function `foo`", placed at the call. The answer is
// kNoValue and not kNotThisCall: the call is settled as failed and is not to be tried as another
// kind of call.
uint32_t report_no_function(FnCtx* c, NodeIndex call, front::TokenIndex module, front::TokenIndex function) {
  msg_begin(c);
  msg_text(c, mem::lit("module `"));
  msg_token(c, module);
  msg_text(c, mem::lit("` has no function `"));
  msg_token(c, function);
  msg_text(c, mem::lit("`"));
  msg_end(c, node_tok(c, call));
  return kNoValue;
}

// Kinds that share a lowering are told apart by the constant or VecOp passed along. `expected`
// goes only to lowerings that take it; the bit counts and mask queries, for example, are called
// without it. The result type must agree with what intrinsic_type_only answers for the same kind.
uint32_t lower_intrinsic(FnCtx* c, NodeIndex call, uint32_t expected, IntrinsicKind kind) {
  switch (kind) {
  case IntrinsicKind::MathSqrt: return lower_math_sqrt(c, call, expected);
  case IntrinsicKind::MathFmod: return lower_math_fmod_wrap(c, call, expected, kMathFmod);
  case IntrinsicKind::MathWrap: return lower_math_fmod_wrap(c, call, expected, kMathWrap);
  case IntrinsicKind::MathFma: return lower_math_fma(c, call, expected);
  case IntrinsicKind::BitPopcount: return lower_bit_count(c, call, mem::lit("bit.popcount"), kBitPopcount);
  case IntrinsicKind::BitClz: return lower_bit_count(c, call, mem::lit("bit.clz"), kBitClz);
  case IntrinsicKind::BitCtz: return lower_bit_count(c, call, mem::lit("bit.ctz"), kBitCtz);
  case IntrinsicKind::BitCrc32c: return lower_bit_crc32c(c, call);
  case IntrinsicKind::SimdLoad: return lower_simd_load(c, call, expected);
  case IntrinsicKind::SimdStore: return lower_simd_store(c, call);
  case IntrinsicKind::SimdSplat: return lower_simd_splat(c, call, expected);
  case IntrinsicKind::SimdSelect: return lower_simd_select(c, call, expected);
  case IntrinsicKind::SimdMin: return lower_simd_min_max(c, call, expected, kSimdMin);
  case IntrinsicKind::SimdMax: return lower_simd_min_max(c, call, expected, kSimdMax);
  case IntrinsicKind::SimdAddSat: return lower_simd_sat_avg(c, call, expected, mem::lit("simd.add_sat"), VecOp::AddSat);
  case IntrinsicKind::SimdSubSat: return lower_simd_sat_avg(c, call, expected, mem::lit("simd.sub_sat"), VecOp::SubSat);
  case IntrinsicKind::SimdAvg: return lower_simd_sat_avg(c, call, expected, mem::lit("simd.avg"), VecOp::Avg);
  case IntrinsicKind::SimdNarrowSat: return lower_simd_narrow_sat(c, call, expected);
  case IntrinsicKind::SimdPermute: return lower_simd_permute(c, call);
  case IntrinsicKind::SimdShuffle: return lower_simd_shuffle(c, call);
  case IntrinsicKind::SimdLoadN: return lower_simd_load_n(c, call, expected);
  case IntrinsicKind::SimdStoreN: return lower_simd_store_n(c, call);
  case IntrinsicKind::SimdMadd: return lower_simd_madd(c, call, expected);
  case IntrinsicKind::SimdSad: return lower_simd_sad(c, call, expected);
  case IntrinsicKind::SimdMulHi: return lower_simd_mul_hi(c, call, expected, kSimdMulHi);
  case IntrinsicKind::SimdMulHiRound: return lower_simd_mul_hi(c, call, expected, kSimdMulHiRound);
  case IntrinsicKind::SimdAbs: return lower_simd_abs(c, call, expected);
  case IntrinsicKind::SimdBits: return lower_simd_bits(c, call);
  case IntrinsicKind::SimdCount: return lower_simd_mask_query(c, call, mem::lit("simd.count"), kSimdCount);
  case IntrinsicKind::SimdAny: return lower_simd_mask_query(c, call, mem::lit("simd.any"), kSimdAny);
  case IntrinsicKind::SimdAll: return lower_simd_mask_query(c, call, mem::lit("simd.all"), kSimdAll);
  case IntrinsicKind::SimdFirst: return lower_simd_mask_query(c, call, mem::lit("simd.first"), kSimdFirst);
  case IntrinsicKind::SimdSum: return lower_simd_sum(c, call, kSimdSum);
  case IntrinsicKind::SimdSumWide: return lower_simd_sum(c, call, kSimdSumWide);
  case IntrinsicKind::SimdBitcast: return lower_simd_bitcast(c, call, expected);
  case IntrinsicKind::SimdLanes: return lower_simd_lanes(c, call);
  case IntrinsicKind::SimdPart: return lower_simd_part(c, call, expected);
  case IntrinsicKind::SimdStoreBits: return lower_simd_store_bits(c, call);
  }
  return kNoValue;
}

// Type-only answer of `math.sqrt(x)`: x's type when it is f32 or f64,
// kNoOwnType for a literal, else unknown.
uint32_t sqrt_type_only(FnCtx* c, NodeIndex call) {
  // A wrong argument count is only "unknown" here, because type-only questions report nothing. The
  // test also keeps node_child from being asked for a missing argument.
  if (node_child_count(c, call) != 1) return kNoValue;
  uint32_t t = expr_type(c, node_child(c, call, 0));
  if (t == sema::kTypeF32 || t == sema::kTypeF64 || t == kNoOwnType) return t;
  return kNoValue;
}

// The type-only answer of argument i when it is a vector or mask type;
// else unknown.
uint32_t argument_vector_type(FnCtx* c, NodeIndex call, uint32_t i) {
  // `simd.select(m)` asks for argument 1 of a call with one child and stops here with "unknown".
  if (i >= node_child_count(c, call)) return kNoValue;
  uint32_t t = expr_type(c, node_child(c, call, i));
  // is_known_type comes first because kNoValue and kNoOwnType are -1 and -2 as u32, not ids that
  // the vector predicates could look up.
  if (is_known_type(t) && sema::is_vector_or_mask(c->st, t)) return t;
  return kNoValue;
}

// Answers from the kind and, where needed, the arguments' inferred types, without lowering or
// reporting.
uint32_t intrinsic_type_only(FnCtx* c, NodeIndex call, IntrinsicKind kind) {
  switch (kind) {
  case IntrinsicKind::MathSqrt: return sqrt_type_only(c, call);
  case IntrinsicKind::MathFmod:
  case IntrinsicKind::MathWrap: return math_float_type_only(c, call, 2);
  case IntrinsicKind::MathFma: return math_float_type_only(c, call, 3);
  case IntrinsicKind::BitPopcount:
  case IntrinsicKind::BitClz:
  case IntrinsicKind::BitCtz:
  case IntrinsicKind::BitCrc32c: return sema::kTypeU32;
  case IntrinsicKind::SimdLanes: return sema::kTypeUsz;
  case IntrinsicKind::SimdLoad:
  case IntrinsicKind::SimdSplat:
  case IntrinsicKind::SimdPart:
  case IntrinsicKind::SimdBitcast:
  case IntrinsicKind::SimdNarrowSat:
  case IntrinsicKind::SimdMadd:
  case IntrinsicKind::SimdSad:
  // These take the type expected of them. In `simd.splat(1) + v`, binary_type_from_left sees
  // kNoOwnType on the left and answers with the type of `v`.
  case IntrinsicKind::SimdLoadN: return kNoOwnType;
  case IntrinsicKind::SimdBits:
  case IntrinsicKind::SimdCount:
  case IntrinsicKind::SimdFirst: return sema::kTypeU64;
  case IntrinsicKind::SimdAny:
  case IntrinsicKind::SimdAll: return sema::kTypeBool;
  case IntrinsicKind::SimdStore:
  case IntrinsicKind::SimdStoreBits:
  case IntrinsicKind::SimdStoreN: return sema::kTypeNul;
  // Select is typed by its second argument alone; the third is not consulted when the second gives
  // no vector or mask type.
  case IntrinsicKind::SimdSelect: return argument_vector_type(c, call, 1);
  case IntrinsicKind::SimdMin:
  case IntrinsicKind::SimdMax:
  case IntrinsicKind::SimdAddSat:
  case IntrinsicKind::SimdSubSat:
  case IntrinsicKind::SimdAvg:
  case IntrinsicKind::SimdMulHi:
  case IntrinsicKind::SimdMulHiRound:
  case IntrinsicKind::SimdAbs:
  case IntrinsicKind::SimdPermute:
  // Only the first argument counts. `simd.min(1, v)` is unknown here even when `v` is a vector,
  // since the literal has no type of its own.
  case IntrinsicKind::SimdShuffle: return argument_vector_type(c, call, 0);
  case IntrinsicKind::SimdSum:
  case IntrinsicKind::SimdSumWide: {
    uint32_t t = argument_vector_type(c, call, 0);
    // An unknown argument must stop here, because vector_sum_type needs a real type id.
    if (t == kNoValue) return kNoValue;
    return sema::vector_sum_type(c->st, t, kind == IntrinsicKind::SimdSumWide);
  }
  }
  return kNoValue;
}

// Whether the bare name has the shape of a vector or mask type name (a
// valid one, one with f16 elements or one of no existing shape): such a
// callee is a type, never looked up as a function.
bool has_vector_name_shape(mem::Bytes name) {
  // The parsed parts are dropped; only the status matters. Callers resolve the name separately to
  // get its type.
  uint8_t kind = 0;
  uint32_t element_kind = 0;
  uint32_t count = 0;
  return sema::parse_vector_type_name(name, &kind, &element_kind, &count) != sema::kVectorNameNone;
}

// "`T` <text>`L`" at the token; kNoValue.
uint32_t report_conversion(FnCtx* c, front::TokenIndex token, TypeId target, mem::Bytes text, TypeId found) {
  // `text` has to begin with the backtick that closes the target type and end with the one that
  // opens the found type, as both callers' texts do.
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_type(c, target);
  msg_text(c, text);
  msg_type(c, found);
  msg_text(c, mem::lit("`"));
  msg_end(c, token);
  return kNoValue;
}

// The conversion proper: the argument is a vector (or of unknown type) and
// the target a vector of the same lane count; VecOp `cvt` into a fresh
// temporary whose address becomes the current value.
uint32_t lower_vector_cvt(FnCtx* c, NodeIndex arg, TypeId target) {
  // On wasm the temporary is a frame block named by its offset.
  bool wasm = code_kind(c) == CodeKind::Wasm;
  // `d` has two meanings: a frame offset on wasm and an IR variable elsewhere. Each use below must
  // stay on the matching side of the `wasm` test.
  IrVarIndex d = 0;
  if (wasm) {
    d = static_cast<IrVarIndex>(wasmcode::wasm_frame_temp(c));
  } else {
    d = new_vector_temp(c);
    set_var_type(c, d, target);
  }
  // The target is not passed as the expected type, because the argument keeps its own vector type,
  // which may differ from the target.
  uint32_t source = check_expr(c, arg, kNoValue);
  if (source == kNoValue) return kNoValue;
  sema::VectorInfo in{};
  sema::VectorInfo out{};
  sema::vector_info(c->st, target, &out);
  // For a source that is no vector, `in` stays zeroed; the test below looks at `vector` first, so
  // that zero count decides nothing.
  bool vector = is_known_type(source) && sema::is_vector_type(c->st, source);
  if (vector) sema::vector_info(c->st, source, &in);
  front::TokenIndex at = node_tok(c, arg);
  // Element widths may differ but lane counts may not: 4 lanes to 4 lanes passes this test, 4 to 8
  // is reported.
  if (!vector || in.element_count != out.element_count) {
    return report_conversion(c, at, target, mem::lit("` converts a vector with the same number of lanes, found `"),
                             source);
  }
  // Equal counts are not enough: either both types have a fixed width or neither has.
  if (sema::is_fixed_vector(c->st, source) != sema::is_fixed_vector(c->st, target)) {
    return report_conversion(
        c, at, target, mem::lit("` cannot convert between a width-agnostic vector and a fixed width one, found `"),
        source);
  }
  if (wasm) {
    // The source address moves from the current value into a local. That local can be freed only
    // after the conversion has read it, and the address of the frame block is then left as the
    // result.
    wasmcode::WasmLocal src = wasmcode::wasm_take_ptr_local_set(c);
    wasmcode::wasm_convert_vector(c, target, source, src, static_cast<int32_t>(d));
    wasmcode::wasm_free_ptr_local(c, src);
    wasmcode::wasm_frame_address(c, d);
    return target;
  }
  // operand_ref must read `c->cur` while it still stands for the argument; current_vector_temp
  // then replaces it with the temporary. Clearing `cur_hi` keeps anything the argument left there
  // from sticking to the new value.
  lower_vector_op(c, VecOp::Cvt, target, operand_ref(c, c->cur), kNoRef, source, d);
  current_vector_temp(c, d);
  c->cur_hi = 0;
  return target;
}

}  // namespace

// Handles a call whose callee is a bare vector or mask type name. Several arguments build a
// vector, one scalar or literal is splatted, and one vector is converted. The answer is a type id,
// kNoValue for a failed call, or kNotThisCall when the name should be read another way.
uint32_t lower_vector_conversion(FnCtx* c, NodeIndex call, NodeIndex callee) {
  front::TokenIndex at = node_tok(c, callee);
  mem::Bytes name = token_text_at(c, at);
  // A visible local of the same name hides the type. The shape test runs first, so ordinary names
  // skip the lookup.
  if (!has_vector_name_shape(name) || lookup_local(c, at) >= 0) return kNotThisCall;
  TypeId t = sema::resolve_vector_type_name(c->st, c->module, at, name);
  // The two sentinels differ: kNoType ends the call as failed, while kNotVectorName hands it back
  // to the caller.
  if (t == sema::kNoType) return kNoValue;
  if (t == sema::kNotVectorName) return kNotThisCall;
  bool mask = sema::is_mask_type(c->st, t);
  // Masks and width-agnostic vectors do not take this path. With three arguments they reach
  // check_intrinsic_args and get "takes 1 argument, found 3".
  if (node_child_count(c, call) >= 2 && sema::is_fixed_vector(c->st, t) && !mask) {
    return check_vector_construction(c, call);
  }
  if (!check_intrinsic_args(c, call, name, 1)) return kNoValue;
  NodeIndex arg = node_child(c, call, 0);
  // The type is asked for without lowering, so the argument is not lowered before a path is
  // chosen. An unknown type (kNoValue) is not splatted; for a vector target it goes on to
  // lower_vector_cvt, where check_expr settles it.
  uint32_t arg_type = expr_type(c, arg);
  if (arg_type == kNoOwnType || (is_known_type(arg_type) && !sema::is_vector_or_mask(c->st, arg_type))) {
    return lower_splat_value(c, arg, t);
  }
  // A mask target is served only by the splat above, so a vector, a mask or an argument of unknown
  // type ends here.
  if (mask) {
    msg_begin(c);
    msg_text(c, mem::lit("a mask `"));
    msg_type(c, t);
    msg_text(c, mem::lit("` cannot be made by a conversion; compare vectors instead"));
    msg_end(c, node_tok(c, call));
    return kNoValue;
  }
  return lower_vector_cvt(c, arg, t);
}

uint32_t vector_type_of_name(FnCtx* c, front::TokenIndex token) {
  mem::Bytes name = token_text_at(c, token);
  if (!has_vector_name_shape(name)) return kNoValue;
  // Resolution reports bad shapes; a type-only question reports nothing.
  uint64_t rows = sema::diag_row_count(c->st);
  uint64_t text = sema::diag_text_length(c->st);
  TypeId t = sema::resolve_vector_type_name(c->st, c->module, token, name);
  // The cut is made whether or not resolution worked, so a later lowering of the same name can
  // report the problem once.
  diag_rollback(c, rows, text);
  if (t == sema::kNoType || t == sema::kNotVectorName) return kNoValue;
  return t;
}

// Gives the key of `simd`, `bit` or `math` when the callee is `word.f` and the word still means
// the built-in module, else 0. A local or a module alias of that name takes precedence. The key is
// tested before those lookups, which spares them for other names.
uint64_t intrinsic_module_word(FnCtx* c, NodeIndex callee) {
  if (node_kind_at(c, callee) != NodeKind::FIELD) return 0;
  NodeIndex base = node_b_at(c, callee);
  if (node_kind_at(c, base) != NodeKind::IDENT) return 0;
  front::TokenIndex word = node_tok(c, base);
  uint64_t key = mem::short_key(token_text_at(c, word));
  if (!is_builtin_module_word(key)) return 0;
  if (lookup_local(c, word) >= 0 || find_module_alias(c, word) >= 0) return 0;
  return key;
}

// Bare names go to the vector type path and `module.function` callees to the table. kNotThisCall
// tells the caller that the call is no intrinsic.
uint32_t lower_intrinsic_call(FnCtx* c, NodeIndex call, uint32_t expected) {
  NodeIndex callee = node_b_at(c, call);
  if (node_kind_at(c, callee) == NodeKind::IDENT) return lower_vector_conversion(c, call, callee);
  if (intrinsic_module_word(c, callee) == 0) return kNotThisCall;
  front::TokenIndex module = node_tok(c, node_b_at(c, callee));
  // A FIELD node's token is the dot, so the name is the token after it: for `simd.min`, the one
  // holding `min`.
  front::TokenIndex function = node_tok(c, callee) + 1;
  const IntrinsicRow* row = find_intrinsic(token_text_at(c, module), token_text_at(c, function));
  if (row == nullptr) return report_no_function(c, call, module, function);
  return lower_intrinsic(c, call, expected, row->kind);
}

// The type-only twin of lower_intrinsic_call. It splits callees in the same way, so a change to
// what counts as an intrinsic belongs in both.
uint32_t intrinsic_result_type(FnCtx* c, NodeIndex call) {
  NodeIndex callee = node_b_at(c, call);
  if (node_kind_at(c, callee) == NodeKind::IDENT) {
    uint32_t t = vector_type_of_name(c, node_tok(c, callee));
    // Here "no vector name" has to become kNotThisCall; kNoValue would make call_type stop before
    // it tries casts, `embed` and program functions.
    return t == kNoValue ? kNotThisCall : t;
  }
  uint64_t word = intrinsic_module_word(c, callee);
  if (word == 0) return kNotThisCall;
  // The `bit` answer does not look at the name.
  if (word == mem::short_key(mem::lit("bit"))) return sema::kTypeU32;
  front::TokenIndex module = node_tok(c, node_b_at(c, callee));
  const IntrinsicRow* row = find_intrinsic(token_text_at(c, module), token_text_at(c, node_tok(c, callee) + 1));
  // The missing function is left unreported, since lower_intrinsic_call does that. kNoValue still
  // stops call_type from looking for a program function.
  if (row == nullptr) return kNoValue;
  return intrinsic_type_only(c, call, row->kind);
}

// Returns 1 when the call has exactly `n` plain arguments, else 0 after one message. After a 1,
// callers may fetch children 0 to n - 1 without further tests.
int check_intrinsic_args(FnCtx* c, NodeIndex call, mem::Bytes name, uint32_t n) {
  uint32_t m = node_child_count(c, call);
  if (m != n) {
    msg_begin(c);
    msg_text(c, mem::lit("`"));
    msg_text(c, name);
    msg_text(c, mem::lit("` takes "));
    msg_number(c, n);
    // The noun follows the number wanted, not the number found: "takes 1 argument, found 3".
    msg_text(c, n == 1 ? mem::lit(" argument, found ") : mem::lit(" arguments, found "));
    msg_number(c, m);
    msg_end(c, node_tok(c, call));
    return 0;
  }
  for (uint32_t i = 0; i < m; i++) {
    // The first argument with an access mode is reported at its own token, and the rest are not
    // looked at.
    if (node_child_mode(c, call, i) == front::kAccessPlain) continue;
    msg_begin(c);
    msg_text(c, mem::lit("`"));
    msg_text(c, name);
    msg_text(c, mem::lit("` takes no access modes"));
    msg_end(c, node_tok(c, node_child(c, call, i)));
    return 0;
  }
  return 1;
}

// `what` is a noun phrase that completes "`name` needs ..., found `T`". The constant kNoValue lets
// a caller report and fail in one return statement.
uint32_t report_builtin_needs(FnCtx* c, front::TokenIndex token, mem::Bytes name, mem::Bytes what, TypeId t) {
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_text(c, name);
  msg_text(c, mem::lit("` needs "));
  msg_text(c, what);
  msg_text(c, mem::lit(", found `"));
  msg_type(c, t);
  msg_text(c, mem::lit("`"));
  msg_end(c, token);
  return kNoValue;
}

}  // namespace check
