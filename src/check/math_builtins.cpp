// `math.*` builtins.
#include "check/math_builtins.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/infer.h"
#include "check/intrinsics.h"
#include "config/target.h"
#include "consts/fold.h"
#include "front/load_state.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "wasmcode/call.h"

namespace check {

namespace {

// Formats count from `f16`, which is 0. The subtraction is unsigned, so t must be a float type: a
// type numbered below `f16` would wrap to a huge format.
uint32_t float_format_of(TypeId t) { return t - sema::kTypeF16; }

// Takes a plain uint32_t so that the markers kNoValue and kNoOwnType can be asked about too; both
// answer false, as does `f16`.
bool is_f32_or_f64(uint32_t t) { return t == sema::kTypeF32 || t == sema::kTypeF64; }

uint32_t report_needs_float(FnCtx* c, mem::Bytes name, NodeIndex arg, TypeId t) {
  return report_builtin_needs(c, node_tok(c, arg), name, mem::lit("`f32` or `f64`"), t);
}

uint32_t report_not_loaded(FnCtx* c, NodeIndex call, mem::Bytes name) {
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_text(c, name);
  msg_text(c, mem::lit("` needs the runtime module, which is not loaded"));
  msg_end(c, node_tok(c, call));
  return kNoValue;
}

// A fresh one-slot variable of the float type t written with `value`.
IrVarIndex float_temp_stored(FnCtx* c, TypeId t, IrIndex value) {
  IrVarIndex v = ir_new_var(c->ir, t, 0, 0);
  emit_var(c, 1, v);
  // The slot stays counted on return, and the maximum follows the count up. One native `math.fma`
  // takes four slots this way: three operands and the result.
  c->frame_slots += 1;
  if (c->frame_slots > c->max_frame_slots) c->max_frame_slots = c->frame_slots;
  emit_store_var(c, v, t, value, 0);
  return v;
}

// One float argument word of a runtime call.
void emit_float_arg(FnCtx* c, IrIndex value) {
  c->ir->float_uses += 1;
  emit_arg(c, kFlagFloatWord, value, 1);
}

// `call` of function f with `words` argument words and its float result.
void emit_runtime_call(FnCtx* c, TypeId t, int32_t f, uint32_t words) {
  if (code_kind(c) == CodeKind::Wasm) {
    // The arguments are on the stack; the result stays there.
    wasmcode::wasm_call_runtime(c, static_cast<sema::FnIndex>(f));
    c->cur_hi = 0;
    return;
  }
  IrIndex op = emit_call(c, 0, words, static_cast<uint32_t>(f));
  c->cur = op;
  c->cur_hi = 0;
  emit_fop(c, FloatOp::Result, float_format_of(t), 0, 0, 0);
}

// Checks argument i against t, converts it and appends its `arg`; 0 on
// failure.
int emit_checked_float_arg(FnCtx* c, NodeIndex call, uint32_t i, TypeId t) {
  if (!check_expr_as(c, node_child(c, call, i), t)) return 0;
  // The checked and converted value is only in c->cur, so its `arg` goes out before the next
  // argument's check replaces it.
  emit_float_arg(c, c->cur);
  return 1;
}

// Loads the operands back from their variables instead of checking the argument expressions again,
// so a call inside an argument runs once even when the result is computed twice.
void emit_fma_runtime_call(FnCtx* c, TypeId t, int32_t f, const IrVarIndex vars[3]) {
  for (int i = 0; i < 3; i++) emit_float_arg(c, emit_load_var(c, vars[i], t, 0));
  emit_runtime_call(c, t, f, 3);
}

// Reports a missing function itself, so a caller only has to return on a negative result. Every
// type but `f32` gets the `f64` function; t must already be one of the two.
int32_t find_fma_runtime(FnCtx* c, TypeId t, NodeIndex call) {
  int32_t f = find_fma_function(c, t == sema::kTypeF32 ? mem::lit("fma32") : mem::lit("fma64"));
  if (f < 0) report_not_loaded(c, call, mem::lit("math.fma"));
  return f;
}

}  // namespace

int32_t math_runtime_function(FnCtx* c, mem::Bytes name) {
  front::FileIndex file = front::find_file(c->st, mem::lit("std/__zarn_math.zr"), 1);
  if (file == front::kNoFile) return -1;
  sema::DeclEntry e = sema::find_decl_in_module(c->st, file, sema::kNamespaceDecls, name);
  if (e == sema::kNoEntry) return -1;
  // Ids are read here as function numbers, so a declaration of another kind with the same name
  // counts as not found.
  if (static_cast<sema::DeclKind>(c->st->decl_index.kind[e]) != sema::DeclKind::Fn) return -1;
  return static_cast<int32_t>(c->st->decl_index.id[e]);
}

bool native_fma_available(const FnCtx* c) {
  // Wasm has no fused multiply-add: always the runtime function.
  if (code_kind(c) == CodeKind::Wasm) return false;
  const sema::CompileState* st = c->st;
  // The scalar option rules out the native operation on every target, not only on x86-64.
  if (st->options.simd_scalar != 0) return false;
  bool x64 = st->target == config::TargetKind::WindowsX64 || st->target == config::TargetKind::LinuxX64;
  return !x64 || st->options.x86_level == config::X86Level::V3;
}

// Only asks for types in advance and emits no code, so the handlers can settle one type before
// they convert any argument. The message at the end sits at argument 0, so count must be at least
// 1.
uint32_t math_float_type(FnCtx* c, NodeIndex call, uint32_t expected, mem::Bytes name, uint32_t count) {
  uint32_t result = kNoValue;
  bool literal = false;
  for (uint32_t i = 0; i < count; i++) {
    NodeIndex arg = node_child(c, call, i);
    uint32_t t = expr_type(c, arg);
    if (is_f32_or_f64(t)) {
      // An `f64` seen at any position wins and stays: (`f32`, `f64`) and (`f64`, `f32`) both give
      // `f64`, while (`f32`, `1.5`) gives `f32` because the literal only sets the flag.
      result = (t == sema::kTypeF64 || result == sema::kTypeF64) ? sema::kTypeF64 : sema::kTypeF32;
    } else if (t == kNoOwnType) {
      literal = true;
    } else if (t != kNoValue) {
      return report_needs_float(c, name, arg, t);
    }
  }
  // The expected type counts only when no argument brought a float type: two `f32` variables where
  // `f64` is expected still work in `f32`.
  if (result == kNoValue && literal && is_f32_or_f64(expected)) result = expected;
  if (result != kNoValue) return result;
  msg_begin(c);
  msg_text(c, mem::lit("the type of `"));
  msg_text(c, name);
  msg_text(c, mem::lit("` is not known here; convert an operand, as in `f32(1.5)`"));
  msg_end(c, node_tok(c, node_child(c, call, 0)));
  return kNoValue;
}

uint32_t math_float_type_only(FnCtx* c, NodeIndex call, uint32_t count) {
  // Callers may ask before the argument count was checked, so a wrong count is answered here,
  // before any child is read.
  if (node_child_count(c, call) != count) return kNoValue;
  uint32_t result = kNoValue;
  bool literal = false;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t t = expr_type(c, node_child(c, call, i));
    if (is_f32_or_f64(t)) {
      result = (t == sema::kTypeF64 || result == sema::kTypeF64) ? sema::kTypeF64 : sema::kTypeF32;
    } else if (t == kNoOwnType) {
      literal = true;
    } else {
      // Unlike math_float_type, an argument whose type is not known in advance ends the search
      // here instead of being passed over.
      return kNoValue;
    }
  }
  if (result == kNoValue && literal) return kNoOwnType;
  return result;
}

uint32_t lower_math_sqrt(FnCtx* c, NodeIndex call, uint32_t expected) {
  mem::Bytes name = mem::lit("math.sqrt");
  if (!check_intrinsic_args(c, call, name, 1)) return kNoValue;
  NodeIndex arg = node_child(c, call, 0);
  // The outer type is lent to an untyped literal only: `math.sqrt(2.0)` where `f32` is expected is
  // computed in `f32`, but an expected integer type is not passed on.
  bool from_context = expr_type(c, arg) == kNoOwnType && is_f32_or_f64(expected);
  uint32_t t = check_expr(c, arg, from_context ? expected : kNoValue);
  if (t == kNoValue) return kNoValue;
  if (!is_f32_or_f64(t)) return report_needs_float(c, name, arg, t);
  emit_fop(c, FloatOp::Sqrt, float_format_of(t), c->cur, 0, 0);
  return t;
}

uint32_t lower_math_fmod_wrap(FnCtx* c, NodeIndex call, uint32_t expected, MathFmodMode mode) {
  mem::Bytes name = mode == kMathFmod ? mem::lit("math.fmod") : mem::lit("math.wrap");
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  uint32_t t = math_float_type(c, call, expected, name, 2);
  if (t == kNoValue) return kNoValue;
  // Needs t, since the divisor is judged in the type the operation works in, and comes before any
  // argument code is emitted.
  if (consts::check_math_divisor(c->st, c->module, call, mode == kMathWrap, t)) return kNoValue;
  mem::Bytes runtime_name = mode == kMathFmod ? (t == sema::kTypeF32 ? mem::lit("fmod32") : mem::lit("fmod64"))
                                              : (t == sema::kTypeF32 ? mem::lit("wrap32") : mem::lit("wrap64"));
  int32_t f = math_runtime_function(c, runtime_name);
  if (f < 0) return report_not_loaded(c, call, name);
  for (uint32_t i = 0; i < 2; i++) {
    if (!emit_checked_float_arg(c, call, i, t)) return kNoValue;
  }
  emit_runtime_call(c, t, f, 2);
  return t;
}

uint32_t lower_math_fma(FnCtx* c, NodeIndex call, uint32_t expected) {
  mem::Bytes name = mem::lit("math.fma");
  if (!check_intrinsic_args(c, call, name, 3)) return kNoValue;
  uint32_t t = math_float_type(c, call, expected, name, 3);
  if (t == kNoValue) return kNoValue;
  if (consts::check_const_fma(c->st, c->module, call, t)) return kNoValue;
  // The runtime function must be there even where the native operation is
  // used: it recomputes the NaN results.
  int32_t f = find_fma_runtime(c, t, call);
  if (f < 0) return kNoValue;
  if (!native_fma_available(c)) {
    for (uint32_t i = 0; i < 3; i++) {
      if (!emit_checked_float_arg(c, call, i, t)) return kNoValue;
    }
    emit_runtime_call(c, t, f, 3);
    return t;
  }
  IrVarIndex vars[3];
  // Each operand is evaluated once, in source order, and kept in a variable, because the NaN path
  // below needs all three again after the native operation.
  for (uint32_t i = 0; i < 3; i++) {
    if (!check_expr_as(c, node_child(c, call, i), t)) return kNoValue;
    vars[i] = float_temp_stored(c, t, c->cur);
  }
  IrIndex a = emit_load_var(c, vars[0], t, 0);
  IrIndex b = emit_load_var(c, vars[1], t, 0);
  // The first two operands go in as loaded values, the third as its variable.
  IrIndex fused = emit_fop(c, FloatOp::Fma, float_format_of(t), a, b, vars[2]);
  IrVarIndex r = float_temp_stored(c, t, fused);
  IrIndex r1 = emit_load_var(c, r, t, 0);
  IrIndex r2 = emit_load_var(c, r, t, 0);
  // x != x holds exactly for a NaN.
  IrIndex nan = emit_fop(c, FloatOp::Cmp, float_format_of(t), r1, r2, static_cast<uint32_t>(front::TokenKind::BangEq));
  IrLabel done = ir_new_label(c->ir);
  // Jumps when the comparison is false, so an ordinary result skips the runtime call.
  emit_brf(c, nan, done);
  emit_fma_runtime_call(c, t, f, vars);
  // Both paths meet at the label with their result in r, so the single load after it gives the
  // right value whichever one ran.
  emit_store_var(c, r, t, c->cur, 0);
  emit_label(c, done);
  emit_load_var(c, r, t, 0);
  return t;
}

}  // namespace check
