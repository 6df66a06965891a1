/*
 * Sets up, resets and releases the state in which one function body at a time is checked, and
 * answers the checker's questions about messages, types and names. A loop copies the program's
 * CompileState with private_state_copy, passes the copy to fn_ctx_init, calls fn_ctx_reset for
 * each function and ends with fn_ctx_free. Diagnostics collect in the copy and have to be merged
 * out before the next reset clears them. Name lookups go through direct-mapped caches in the
 * context: local names are tied to an epoch that each reset advances, while module names stay
 * valid across functions.
 */
#include "check/fn_ctx.h"

#include <cstring>

#include "consts/eval.h"
#include "front/diagnostics.h"
#include "runtime/fmt.h"
#include "sema/decls.h"
#include "sema/diag.h"

namespace check {

namespace {

// Every per-function Buffer of the context with its element size and first
// capacity, so init, reset and free walk one list.
struct CtxBufferRow {
  // A pointer to member, so one constant table serves every FnCtx.
  mem::Buffer FnCtx::*field;
  uint64_t elem;
  uint64_t first;
};

// A Buffer added to FnCtx needs a row here, or it is neither made, emptied between functions nor
// released. Records made of several u32 are stored as single u32 elements: a `loops` length of 8
// means two loops of kLoopEntryWords each. `relocs` and `intervals` count whole records instead.
constexpr CtxBufferRow kCtxBuffers[] = {
    {&FnCtx::code, 1, kCtxFirstCode},
    {&FnCtx::const_data, 1, kCtxFirstConstData},
    {&FnCtx::relocs, kCodeRelocBytes, kCtxFirstRelocs},
    {&FnCtx::out_params, 4, kCtxFirstSmall},
    {&FnCtx::out_bits, 8, kCtxFirstSmall},
    {&FnCtx::loops, 4, kCtxFirstSmall},
    {&FnCtx::defers, 4, kCtxFirstSmall},
    {&FnCtx::arg_words, 4, kCtxFirstArgWords},
    {&FnCtx::out_slots, 4, kCtxFirstSmall},
    {&FnCtx::match_intervals, 8, kCtxFirstMatchIntervals},
    {&FnCtx::arg_names, 4, kCtxFirstArgNames},
    {&FnCtx::text_a, 1, kCtxFirstTypeText},
    {&FnCtx::text_b, 1, kCtxFirstTypeText},
    {&FnCtx::pass_words, 4, kCtxFirstSmall},
    {&FnCtx::ir_line_marks, 4, kCtxFirstMarks},
    {&FnCtx::code_line_marks, 4, kCtxFirstMarks},
    {&FnCtx::line_map, 4, kCtxFirstMarks},
    {&FnCtx::coverage_points, 4, kCtxFirstMarks},
    {&FnCtx::probe_flags, 4, kCtxFirstSmall},
    {&FnCtx::probe_points, 4, kCtxFirstMarks},
    {&FnCtx::intervals, sizeof(LiveInterval), kCtxFirstAllocTable},
    {&FnCtx::label_pos, 4, kCtxFirstAllocTable},
    {&FnCtx::call_tally, 4, kCtxFirstAllocTable},
    {&FnCtx::loop_pairs, 4, kCtxFirstSmall},
    {&FnCtx::work_list, 4, kCtxFirstSmall},
    {&FnCtx::prep_uses, 4, kCtxFirstAllocTable},
    {&FnCtx::prep_map, 4, kCtxFirstAllocTable},
};

// Counts a float use for loads of f16, f32 and f64 values.
bool is_derived_of(const FnCtx* c, TypeId t, sema::TypeKind kind) {
  // The range is tested before the kind is read, so an id past the table answers false without
  // reaching type_kind. Builtin ids answer false whatever their kind.
  return t >= sema::kBuiltinTypeCount && t < c->st->types.count && sema::type_kind(c->st, t) == kind;
}

}  // namespace

// ---------------------------------------------------------------------------
// Private copies.

void private_state_copy(sema::CompileState* copy, sema::CompileState* original) {
  // Has to come before the memcpy, so that the copy takes over the table in its frozen form.
  if (original->types.base_count == 0) sema::freeze_types(original);
  // The types are still shared after this; they become private only when fn_ctx_init forks them.
  std::memcpy(static_cast<void*>(copy), original, sizeof *copy);
  // A byte copy would share the original's diagnostic and scope Buffers: a
  // growth in the copy would release regions the original still points at.
  copy->diagnostics = front::Diagnostics{};
  // Both records stay empty until fn_ctx_init makes their Buffers, so the copy cannot collect
  // messages or locals before that.
  copy->scopes = sema::ScopeTables{};
}

// The file and position lists run parallel to the messages: entry i of each belongs to message i.
bool merge_function_diagnostics(sema::CompileState* to, const sema::CompileState* from) {
  uint64_t n = front::diagnostic_count(&from->diagnostics);
  mem::Items<uint32_t> files = mem::items<uint32_t>(from->diagnostics.file_indexes);
  mem::Items<uint32_t> positions = mem::items<uint32_t>(from->diagnostics.token_positions);
  for (uint64_t i = 0; i < n; i++) {
    // The copy mapped each position when it closed the message.
    front::diag_begin(to);
    // The message text is read through `from`, which owns it, and appended to the message open in
    // `to`.
    bool ok = front::diag_text(to, front::diagnostic_message(from, i));
    // Takes the stored file and position directly, unlike msg_end, which closes at a token of the
    // context's current module. It is skipped when the text could not be appended.
    ok = ok && front::diag_close_at(to, files[i], positions[i]);
    if (!ok) {
      to->out_of_memory = 1;
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Context.

bool fn_ctx_init(FnCtx* c, sema::CompileState* st) {
  // Zero is already the right start for much of the context: code_kind reads as Ir, state_parts as
  // nothing made, and each seq_cache key as empty. The assignments below cover fields whose empty
  // value is not 0.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->st = st;
  c->ir = &c->ir_store;
  c->atomic_field = -1;
  c->slice_u8 = sema::kNoType;
  // These three caches need kNoFile in their entries: a zeroed entry would pass for a stored
  // answer about module 0.
  for (CallCacheEntry& e : c->call_cache) e = CallCacheEntry{0, 0, front::kNoFile, 0};
  for (IdentCacheEntry& e : c->ident_cache) e = IdentCacheEntry{front::kNoFile, 0, 0};
  for (FloatLiteralEntry& e : c->float_literals) e = FloatLiteralEntry{0, front::kNoFile, 0, 0, 0};
  // memset made every local-cache entry empty (epoch 0), which no epoch
  // of a function check ever equals.
  c->local_epoch = 1;
  bool ok = true;
  for (const CtxBufferRow& row : kCtxBuffers) {
    // The call stands before `&& ok`, so each Buffer goes through buffer_init even after an
    // earlier one failed. fn_ctx_free can then walk the whole table without knowing where the
    // failure was.
    ok = mem::buffer_init(&(c->*row.field), row.elem, row.first) && ok;
  }
  ok = ir_func_init(&c->ir_store) && ok;
  ok = wasmcode::wasm_fn_init(&c->wasm) && ok;
  ok = sema::termination_state_init(&c->termination) && ok;
  // From here on `ok` is tested first: a part of the state is made only when everything before it
  // succeeded, and its bit is set only once it exists.
  if (ok && front::diagnostics_init(&st->diagnostics)) {
    c->state_parts |= kPartDiagnostics;
  } else {
    ok = false;
  }
  if (ok && sema::scope_tables_init(&st->scopes)) {
    c->state_parts |= kPartScopes;
  } else {
    ok = false;
  }
  // The two failures differ. If the fork itself failed, its leftovers are freed here, because
  // without kPartTypes fn_ctx_free skips them. If `ok` was already false, the fork was never tried
  // and the types are still those shared with the original, which must not be freed.
  if (ok && sema::fork_types(st)) {
    c->state_parts |= kPartTypes;
  } else if (ok) {
    // fork_types may have made some of its Buffers before failing.
    sema::free_types(st);
    ok = false;
  }
  if (!ok) fn_ctx_free(c);
  return ok;
}

// Reads the state through c->st, so the CompileState copy has to outlive this call. The state's
// parts are released only where their bit is set, and clearing the bits keeps a second call from
// releasing them again.
void fn_ctx_free(FnCtx* c) {
  for (const CtxBufferRow& row : kCtxBuffers) mem::buffer_release(&(c->*row.field));
  ir_func_free(&c->ir_store);
  wasmcode::wasm_fn_free(&c->wasm);
  sema::termination_state_free(&c->termination);
  sema::CompileState* st = c->st;
  if (c->state_parts & kPartDiagnostics) front::diagnostics_release(&st->diagnostics);
  if (c->state_parts & kPartScopes) sema::scope_tables_free(&st->scopes);
  if (c->state_parts & kPartTypes) sema::free_types(st);
  c->state_parts = 0;
}

// The module, call, literal and sequence caches and slice_u8 deliberately survive, since their
// answers do not depend on the function. Anything wanted from the previous function, such as its
// code, relocations or diagnostics, must be taken before this call.
bool fn_ctx_reset(FnCtx* c, sema::FnIndex fn) {
  sema::CompileState* st = c->st;
  const sema::FnTable* fns = &st->decls.fns;
  c->fn = fn;
  c->module = fns->module[fn];
  c->decl_node = fns->node[fn];
  c->file = front::file_at(st, c->module);
  // token_text_at and the node helpers read this view, so it has to be set before any name of the
  // body is looked up.
  sema::body_view_init(&c->view, c->file);
  c->name_token = sema::decl_name_token(st, c->module, c->decl_node);
  c->result_type = fns->result[fn];
  // The call graph already looked up the plain names this body calls.
  if (st->call_name_first != nullptr) {
    // Entries fn and fn + 1 bound this function's rows: with 10 and 13, rows 10, 11 and 12 are its
    // names. The table therefore needs one entry past the last function.
    for (uint32_t i = st->call_name_first[fn]; i < st->call_name_first[fn + 1]; i++) {
      const sema::CallName& n = st->call_names[i];
      // The mask picks the slot: with 256 entries, token 300 goes to slot 44. When two names share
      // a slot the later one wins, and the earlier is simply searched for again by
      // module_decl_of_token.
      c->ident_cache[n.token & (kIdentCacheEntries - 1)] = IdentCacheEntry{c->module, n.token, n.entry};
    }
  }

  // Only the lengths drop to 0; the memory stays for the next function and is given back in
  // fn_ctx_free.
  for (const CtxBufferRow& row : kCtxBuffers) (c->*row.field).length = 0;
  // Only the wasm emitter fills the record; native code leaves it as
  // fn_ctx_init made it.
  if (c->code_kind == CodeKind::Wasm) wasmcode::wasm_fn_reset(&c->wasm);
  c->const_align = 1;
  c->vzeroupper_calls = 0;
  c->vzeroupper_rets = 0;
  c->frame_slots = 0;
  c->max_frame_slots = 0;
  c->max_stack_args = 0;
  c->frame_var_now = 0;
  c->frame_var_most = 0;
  c->frame_var_known = 1;
  c->out_count = 0;
  c->out_words = 0;
  c->out_top = 0;
  // Restored before the IR is emptied, so that the reset works on the context's own store and not
  // on IR swapped in through this pointer.
  c->ir = &c->ir_store;
  ir_func_reset(c->ir);

  c->ctfe_candidates = 0;
  c->inline_candidates = 0;
  c->loop_cond_depth = 0;
  c->simplify_work = 0;
  c->vector_ops = 0;
  c->ir_changed = 0;
  c->ir_rewritten = 0;
  c->ineligible_ops = kIneligibleNone;
  c->prep_changed = 0;
  c->alloc_check_failed = 0;
  c->cur = 0;
  c->cur_hi = 0;
  c->atomic_field = -1;

  const config::BuildOptions* o = &st->options;
  // coverage_module holds the module index plus 1, with 0 for none: a value of 5 names module 4.
  bool in_coverage_runtime = st->coverage_module != 0 && st->coverage_module == c->module + 1;
  c->coverage = (o->coverage || o->coverage_map_only) && !in_coverage_runtime ? 1 : 0;
  // Uses the coverage flag set just above, so the two lines cannot trade places.
  c->line_marks = o->listing_marks || c->coverage ? 1 : 0;
  c->ir_mark_cursor = 0;
  c->coverage_cursor = 0;
  // The mark tables were emptied above, so nothing is due yet.
  c->next_mark = kNoMark;

  sema::termination_state_reset(&c->termination);
  // A new epoch empties the local-name cache; when the counter wraps, the
  // entries are emptied by hand so that no old epoch number comes back.
  if (++c->local_epoch == 0) {
    for (LocalCacheEntry& e : c->local_cache) e.epoch = 0;
    for (TypeMemoEntry& e : c->type_memo) e.epoch = 0;
    // Restarts at 1 because epoch 0 marks an empty entry.
    c->local_epoch = 1;
  }
  // Emptied by length alone. Cached local lookups of the previous function are rejected by the new
  // epoch, even where the stack height happens to match.
  st->scopes.locals.length = 0;
  st->scopes.local_consts.length = 0;
  front::diagnostics_clear(&st->diagnostics);
  return sema::reset_types(st);
}

// ---------------------------------------------------------------------------
// Messages.

void msg_begin(FnCtx* c) { sema::diag_begin(c->st); }

bool msg_text(FnCtx* c, mem::Bytes text) { return sema::diag_text(c->st, text); }

bool msg_token(FnCtx* c, front::TokenIndex token) { return sema::diag_token(c->st, c->module, token); }

bool msg_number(FnCtx* c, uint64_t v) { return sema::diag_number(c->st, v); }

bool msg_signed(FnCtx* c, int64_t v) {
  uint8_t buf[fmt::DEC_DIGITS];
  return sema::diag_text(c->st, fmt::dec_signed(v, buf));
}

bool msg_constant(FnCtx* c, const consts::Int128& v) { return sema::diag_int128(c->st, v); }

// text_a is scratch space shared by the message builders, so it is emptied first, and text held in
// it does not outlast the next msg_type or msg_type_pair.
void msg_type(FnCtx* c, TypeId t) {
  c->text_a.length = 0;
  sema::type_text(c->st, t, false, &c->text_a);
  sema::diag_text(c->st, mem::buffer_bytes(&c->text_a));
}

// `text` must not point into text_a or text_b, which are both overwritten before it is appended.
bool msg_type_pair(FnCtx* c, TypeId a, mem::Bytes text, TypeId b) {
  c->text_a.length = 0;
  c->text_b.length = 0;
  sema::type_text(c->st, a, false, &c->text_a);
  sema::type_text(c->st, b, false, &c->text_b);
  // For example, records named Point in two modules both print as Point, which would give
  // "expected `Point`, found `Point`". Equal ids skip the comparison, since qualifying them could
  // not tell them apart.
  if (a != b && mem::eq(mem::buffer_bytes(&c->text_a), mem::buffer_bytes(&c->text_b))) {
    // Two types that print alike (same-named records of two modules) are
    // told apart by their modules.
    c->text_a.length = 0;
    c->text_b.length = 0;
    sema::type_text(c->st, a, true, &c->text_a);
    sema::type_text(c->st, b, true, &c->text_b);
  }
  bool ok = msg_text(c, mem::lit("`"));
  // Each piece is appended even after an earlier one failed; `ok` only remembers the failure for
  // the result.
  ok = msg_text(c, mem::buffer_bytes(&c->text_a)) && ok;
  ok = msg_text(c, mem::lit("`")) && ok;
  ok = msg_text(c, text) && ok;
  ok = msg_text(c, mem::lit("`")) && ok;
  ok = msg_text(c, mem::buffer_bytes(&c->text_b)) && ok;
  return msg_text(c, mem::lit("`")) && ok;
}

bool msg_end(FnCtx* c, front::TokenIndex token) { return sema::diag_close(c->st, c->module, token); }

// The 0 equals kStmtError, so a statement checker can return this call directly. The variants
// ending in `_value` return kNoValue for expression checkers in the same way.
int error_at(FnCtx* c, front::TokenIndex token, mem::Bytes text) {
  sema::diag_error(c->st, c->module, token, text);
  return 0;
}

uint32_t error_at_value(FnCtx* c, front::TokenIndex token, mem::Bytes text) {
  error_at(c, token, text);
  return kNoValue;
}

int unsupported_at(FnCtx* c, front::TokenIndex token, mem::Bytes text) {
  sema::diag_unsupported(c->st, c->module, token, text);
  return 0;
}

uint32_t unsupported_at_value(FnCtx* c, front::TokenIndex token, mem::Bytes text) {
  unsupported_at(c, token, text);
  return kNoValue;
}

// `token` only supplies the quoted text; the message is placed at `position`, which may be a
// different token.
int error_text_token_text(FnCtx* c, mem::Bytes text, front::TokenIndex token, mem::Bytes text2, uint32_t position) {
  msg_begin(c);
  msg_text(c, text);
  msg_token(c, token);
  msg_text(c, text2);
  msg_end(c, position);
  return 0;
}

uint32_t error_text_token_text_value(FnCtx* c, mem::Bytes text, front::TokenIndex token, mem::Bytes text2,
                                     uint32_t position) {
  error_text_token_text(c, text, token, text2, position);
  return kNoValue;
}

int error_text_type_text(FnCtx* c, mem::Bytes text, TypeId t, mem::Bytes text2, uint32_t position) {
  msg_begin(c);
  msg_text(c, text);
  msg_type(c, t);
  msg_text(c, text2);
  msg_end(c, position);
  return 0;
}

uint32_t error_text_type_text_value(FnCtx* c, mem::Bytes text, TypeId t, mem::Bytes text2,
                                    uint32_t position) {
  error_text_type_text(c, text, t, text2, position);
  return kNoValue;
}

int report_expected_found(FnCtx* c, uint32_t position, TypeId expected, TypeId found) {
  msg_begin(c);
  msg_text(c, mem::lit("expected "));
  msg_type_pair(c, expected, mem::lit(", found "), found);
  msg_end(c, position);
  return 0;
}

// ---------------------------------------------------------------------------
// Types.

sema::TypeKind type_kind_at(const FnCtx* c, TypeId t) { return sema::type_kind(c->st, t); }

bool is_pointer_type(const FnCtx* c, TypeId t) { return is_derived_of(c, t, sema::TypeKind::Ptr); }
bool is_slice_type(const FnCtx* c, TypeId t) { return is_derived_of(c, t, sema::TypeKind::Slice); }
bool is_array_type(const FnCtx* c, TypeId t) { return is_derived_of(c, t, sema::TypeKind::Array); }
bool is_record_type(const FnCtx* c, TypeId t) { return is_derived_of(c, t, sema::TypeKind::Rec); }
bool is_enum_type(const FnCtx* c, TypeId t) { return is_derived_of(c, t, sema::TypeKind::Enum); }
bool is_fn_type(const FnCtx* c, TypeId t) { return is_derived_of(c, t, sema::TypeKind::Fn); }

bool is_vector_or_mask_type(const FnCtx* c, TypeId t) {
  return is_derived_of(c, t, sema::TypeKind::Vec) || is_derived_of(c, t, sema::TypeKind::Mask);
}

bool is_memory_aggregate(const FnCtx* c, TypeId t) {
  if (t < sema::kBuiltinTypeCount || t >= c->st->types.count) return false;
  // Lists the kinds without a default, so a compiler that warns about unhandled enum values points
  // here when a TypeKind is added. value_class does the same, and the two must agree on which
  // kinds live in memory.
  switch (sema::type_kind(c->st, t)) {
    case sema::TypeKind::Array:
    case sema::TypeKind::Rec:
    case sema::TypeKind::Vec:
    case sema::TypeKind::Mask:
    case sema::TypeKind::Soa:
      return true;
    case sema::TypeKind::Nul:
    case sema::TypeKind::Bool:
    case sema::TypeKind::Int:
    case sema::TypeKind::Ptr:
    case sema::TypeKind::Slice:
    case sema::TypeKind::Enum:
    case sema::TypeKind::Float:
    case sema::TypeKind::Fn:
    case sema::TypeKind::Param:
    case sema::TypeKind::ParamWr:
    case sema::TypeKind::ParamOut:
      return false;
  }
  return false;
}

uint32_t type_element(const FnCtx* c, TypeId t) { return sema::type_a(c->st, t); }

uint32_t type_words(const FnCtx* c, TypeId t) {
  if (t == sema::kTypeNul) return 0;
  // A memory aggregate counts as one word, namely its address; its storage is counted by
  // type_slots.
  return is_slice_type(c, t) ? 2 : 1;
}

uint64_t type_size(const FnCtx* c, TypeId t) { return sema::size_of_type(c->st, t); }

uint64_t type_slots(const FnCtx* c, TypeId t) {
  // Rounds bytes up to 8-byte slots: a 12-byte record takes (12 + 7) / 8 = 2. A slice takes its 2
  // words and a scalar 1.
  uint64_t slots = is_memory_aggregate(c, t) ? (type_size(c, t) + 7) / 8 : type_words(c, t);
  // nul and zero-sized aggregates would come out as 0, but every variable gets a slot of its own.
  return slots == 0 ? 1 : slots;
}

TypeId pointer_type_of(FnCtx* c, TypeId t) {
  TypeId p = sema::intern_type(c->st, sema::TypeKind::Ptr, t, 0);
  if (p == sema::kNoType) {
    c->st->out_of_memory = 1;
    // 0 is the id of nul, not kNoType, so a caller cannot recognise the failure by the id;
    // out_of_memory is what tells.
    return 0;
  }
  return p;
}

TypeId slice_type_of(FnCtx* c, TypeId t) {
  if (t == sema::kTypeU8 && c->slice_u8 != sema::kNoType) return c->slice_u8;
  TypeId s = sema::intern_type(c->st, sema::TypeKind::Slice, t, 0);
  if (s == sema::kNoType) {
    c->st->out_of_memory = 1;
    return 0;
  }
  // Ids of the private fork are dropped at every function reset; only an id
  // of the frozen base stays valid long enough to cache.
  if (t == sema::kTypeU8 && s < c->st->types.base_count) c->slice_u8 = s;
  return s;
}

ValueClass value_class(const FnCtx* c, TypeId t) {
  // By builtin id: nul, bool, i8, i16, i32, i64, isz, u8, u16, u32, u64,
  // usz, f16, f32, f64 (floats travel as their bit patterns).
  static constexpr ValueClass kBuiltin[sema::kBuiltinTypeCount] = {
      kClassMemory, kClassU8,   kClassI8,   kClassI16,  kClassI32,
      kClassWord,   kClassWord, kClassU8,   kClassU16,  kClassU32,
      kClassWord,   kClassWord, kClassU16,  kClassU32,  kClassWord};
  if (t < sema::kBuiltinTypeCount) return kBuiltin[t];
  // kClassMemory is also the answer for nul, the parameter kinds and ids past the table, so it
  // does not prove that a type is an aggregate; is_memory_aggregate does.
  if (t >= c->st->types.count) return kClassMemory;
  switch (sema::type_kind(c->st, t)) {
    case sema::TypeKind::Enum:
      return kClassU32;
    case sema::TypeKind::Ptr:
    case sema::TypeKind::Fn:
      return kClassWord;
    case sema::TypeKind::Slice:
      return kClassPair;
    case sema::TypeKind::Nul:
    case sema::TypeKind::Bool:
    case sema::TypeKind::Int:
    case sema::TypeKind::Float:
    case sema::TypeKind::Array:
    case sema::TypeKind::Rec:
    case sema::TypeKind::Vec:
    case sema::TypeKind::Mask:
    case sema::TypeKind::Soa:
    case sema::TypeKind::Param:
    case sema::TypeKind::ParamWr:
    case sema::TypeKind::ParamOut:
      return kClassMemory;
  }
  return kClassMemory;
}

// ---------------------------------------------------------------------------
// Local names.

sema::LocalSym* local_sym_at(FnCtx* c, uint32_t index) { return sema::local_at(&c->st->scopes, index); }

mem::Bytes token_text_at(const FnCtx* c, front::TokenIndex token) { return sema::token_text(&c->view, token); }

// The miss of lookup_local: the search, kept in the cache.
int32_t lookup_local_slow(FnCtx* c, front::TokenIndex name_token) {
  sema::ScopeTables* scopes = &c->st->scopes;
  LocalCacheEntry* e = &c->local_cache[name_token & (kLocalCacheEntries - 1)];
  // A result of -1 is cached like any other, so a name that is no local is not searched for again
  // while the stack stays unchanged.
  int32_t found = sema::find_local(c->st, scopes, c->module, token_text_at(c, name_token));
  *e = LocalCacheEntry{scopes->pushes, scopes->locals.length, name_token, c->module, c->local_epoch, found};
  return found;
}

// Searches by text in both local stacks and bypasses the lookup cache, which covers variables but
// not local constants.
bool local_name_declared(FnCtx* c, front::TokenIndex name_token) {
  mem::Bytes name = token_text_at(c, name_token);
  return sema::find_local(c->st, &c->st->scopes, c->module, name) >= 0 ||
         sema::find_local_const(c->st, &c->st->scopes, c->module, name) >= 0;
}

uint32_t module_decl_of_token(FnCtx* c, front::TokenIndex name_token) {
  IdentCacheEntry* e = &c->ident_cache[name_token & (kIdentCacheEntries - 1)];
  // No epoch is compared, so an entry filled for one function serves later ones of the module. A
  // cached kNoEntry is also a hit: it says the module has no such declaration, not that the search
  // is still to be done.
  if (e->token == name_token && e->module == c->module) return e->entry;
  sema::DeclEntry d = sema::find_decl_in_module(c->st, c->module, sema::kNamespaceDecls, token_text_at(c, name_token));
  *e = IdentCacheEntry{c->module, name_token, d};
  return d;
}

namespace {

// The search of a plain name: local constants hide top-level names, the
// module's declarations hide the prelude's. A local constant's index
// (>= 0), else -1 with the declaration in *entry (kNoEntry when none).
[[gnu::always_inline]] inline int32_t search_plain_name(FnCtx* c, front::TokenIndex name_token,
                                                        sema::DeclEntry* entry) {
  sema::CompileState* st = c->st;
  int32_t k = sema::find_local_const_name(st, c->module, name_token);
  // Leaves *entry untouched, so callers set it beforehand and test the returned index first.
  if (k >= 0) return k;
  sema::DeclEntry e = module_decl_of_token(c, name_token);
  // Asked only when the module itself has no such name. The prelude's answer is not put in the
  // cache, which holds the module's own result.
  if (e == sema::kNoEntry) e = sema::prelude_lookup(st, c->module, sema::kNamespaceDecls, token_text_at(c, name_token));
  *entry = e;
  return -1;
}

}  // namespace

// Local variables are not considered here; a caller for whom they matter has to ask lookup_local
// first.
uint8_t resolve_plain_name(FnCtx* c, front::TokenIndex name_token, sema::NameRef* out) {
  sema::name_ref_clear(out);
  sema::DeclEntry e = sema::kNoEntry;
  int32_t k = search_plain_name(c, name_token, &e);
  if (k >= 0) {
    out->value = sema::local_const_at(&c->st->scopes, static_cast<uint64_t>(k))->value;
    return sema::kResolveOk;
  }
  if (e == sema::kNoEntry) return sema::kResolveNotFound;
  return sema::name_ref_from_decl(c->st, e, out);
}

// resolve_plain_name with the constant's value written straight into `out`
// instead of through a NameRef.
uint8_t global_name_const_value(FnCtx* c, NodeIndex node, consts::ConstValue* out) {
  sema::DeclEntry e = sema::kNoEntry;
  int32_t k = search_plain_name(c, node_tok(c, node), &e);
  if (k >= 0) {
    *out = sema::local_const_at(&c->st->scopes, static_cast<uint64_t>(k))->value;
    return consts::kNameConstant;
  }
  if (e == sema::kNoEntry) {
    // Clears the result so that no earlier value is left in it when the name is unknown.
    consts::const_value_clear(out);
    return consts::kNameNoConst;
  }
  switch (sema::decl_const_value(c->st, e, out)) {
    case sema::kResolveOk: return consts::kNameConstant;
    // Kept apart from kNameNoConst so that the caller knows a diagnostic exists and does not add a
    // second one.
    case sema::kResolveReported: return consts::kNameReported;
    default: return consts::kNameNoConst;
  }
}

uint8_t name_const_value(FnCtx* c, NodeIndex node, consts::ConstValue* out) {
  front::NodeKind kind = node_kind_at(c, node);
  // For a field access the name that decides is the base, held in operand b: in `p.x` with a local
  // `p`, the node is a field of a variable and not a member of a module.
  NodeIndex name = kind == front::NodeKind::FIELD ? node_b_at(c, node) : node;
  bool name_or_field = kind == front::NodeKind::IDENT || kind == front::NodeKind::FIELD;
  // The base of a field can itself be a larger expression, as in `a.b.c`, so its kind is tested
  // before its token is looked up as a name.
  if (name_or_field && node_kind_at(c, name) == front::NodeKind::IDENT && lookup_local(c, node_tok(c, name)) >= 0) {
    consts::const_value_clear(out);
    return consts::kNameNoConst;
  }
  return consts::const_value_of_name(c->st, c->module, node, out);
}

bool declare_local(FnCtx* c, front::TokenIndex name_token, TypeId type, IrVarIndex var, uint8_t by_address,
                   uint8_t kind, uint8_t mode, int32_t out_slot) {
  // The initialiser follows the field order of LocalSym, which differs from the parameter order:
  // out_slot comes before by_address.
  sema::LocalSym sym{name_token, type, var, out_slot, by_address, kind, mode};
  // The push changes the stack height and push count, so lookups cached before it no longer match
  // and a new name can hide an older one.
  return sema::scope_push_local(c->st, &c->st->scopes, sym);
}

uint8_t local_kind(FnCtx* c, uint32_t index) {
  const sema::LocalSym* s = local_sym_at(c, index);
  if (s->kind == sema::kLocalRangeCounter) return 1;
  // A parameter with a nonzero access mode falls through to 0 and counts as assignable.
  if (s->kind == sema::kLocalParameter && s->mode == 0) return 2;
  return 0;
}

int32_t find_fma_function(FnCtx* c, mem::Bytes name) {
  front::FileIndex file = front::find_file(c->st, mem::lit("std/__zarn_fma.zr"), 1);
  if (file == front::kNoFile) return -1;
  sema::DeclEntry e = sema::find_decl_in_module(c->st, file, sema::kNamespaceDecls, name);
  if (e == sema::kNoEntry) return -1;
  // The kind is tested before the id is used, because only for a function declaration is the id a
  // function index.
  if (static_cast<sema::DeclKind>(c->st->decl_index.kind[e]) != sema::DeclKind::Fn) return -1;
  return static_cast<int32_t>(c->st->decl_index.id[e]);
}

}  // namespace check
