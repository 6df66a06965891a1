/*
 * Builds a diagnostic message piece by piece at the end of one shared text buffer, then records it
 * as a row across four parallel lists. The mark ties the steps together: diag_begin sets it, the
 * appenders extend the text behind it, and closing measures the message from it. Since there is a
 * single mark, one message must be closed before the next is begun. The remaining functions are
 * short lookups of target names, tokens and tree nodes, and typed arena allocations.
 */
#include "front/diag.h"

#include "front/load_state.h"
#include "front/loader.h"
#include "runtime/fmt.h"

namespace front {

namespace {

// Records a failed push in the state's flag and also returns it, so that diag_close_at can stop at
// the first list that could not grow.
bool push_u32(LoadState* st, mem::Buffer* list, uint32_t v) {
  bool ok = mem::push<uint32_t>(list, v);
  if (!ok) st->out_of_memory = 1;
  return ok;
}

}  // namespace

void diag_begin(LoadState* st) { st->diagnostics.mark = st->diagnostics.message_text.length; }

bool diag_text(LoadState* st, mem::Bytes text) {
  bool ok = mem::buffer_append(&st->diagnostics.message_text, text.ptr, text.len);
  if (!ok) st->out_of_memory = 1;
  return ok;
}

bool diag_byte(LoadState* st, uint8_t b) {
  bool ok = mem::buffer_push_byte(&st->diagnostics.message_text, b);
  if (!ok) st->out_of_memory = 1;
  return ok;
}

bool diag_token(LoadState* st, FileIndex file, TokenIndex token) {
  return diag_text(st, module_token_text(st, file, token));
}

bool diag_number(LoadState* st, uint64_t v) {
  uint8_t buf[fmt::DEC_DIGITS] = {};
  return diag_text(st, fmt::dec(v, buf));
}

bool diag_int128(LoadState* st, const consts::Int128& v) {
  uint8_t buf[consts::I128_DECIMAL_MAX] = {};
  return diag_text(st, consts::i128_to_decimal(v, buf));
}

bool diag_close(LoadState* st, FileIndex file, TokenIndex token) {
  const SourceFile* f = file_at(st, file);
  // A file with an empty position map fails this test for each token, so its tokens pass through
  // unchanged.
  if (token < f->position_map.len) token = f->position_map.ptr[token];
  return diag_close_at(st, file, token);
}

bool diag_close_at(LoadState* st, FileIndex file, TokenIndex token) {
  Diagnostics* d = &st->diagnostics;
  // With the mark at 40 and 65 bytes of text, the row stores offset 40 and length 25.
  uint64_t length = d->message_text.length - d->mark;
  // Taken before the first push, so that a partly stored row can be undone below.
  uint64_t rows = d->file_indexes.length;
  // The && chain stops at the first failure. If the third push fails, the first two lists are
  // already one entry longer than the others.
  bool ok = push_u32(st, &d->file_indexes, file) && push_u32(st, &d->token_positions, token) &&
            push_u32(st, &d->message_offsets, static_cast<uint32_t>(d->mark)) &&
            push_u32(st, &d->message_lengths, static_cast<uint32_t>(length));
  if (!ok) {
    // The four lists must keep one length, or the printer would read past
    // the shorter ones: a row that could not be stored whole is dropped.
    d->file_indexes.length = rows;
    d->token_positions.length = rows;
    d->message_offsets.length = rows;
    d->message_lengths.length = rows;
  }
  // Dropping a row does not remove its message bytes. They stay in message_text, and the next
  // diag_begin sets its mark behind them.
  return ok;
}

bool diag_error(LoadState* st, FileIndex file, TokenIndex token, mem::Bytes text) {
  diag_begin(st);
  // The result is ignored on purpose of the flow: after a failed append the row is still closed
  // with whatever text was stored, and out_of_memory is already set.
  diag_text(st, text);
  return diag_close(st, file, token);
}

bool diag_unsupported(LoadState* st, FileIndex file, TokenIndex token, mem::Bytes text) {
  diag_begin(st);
  diag_text(st, mem::lit("not supported by the stage-0 backend yet: "));
  diag_text(st, text);
  return diag_close(st, file, token);
}

// The arguments are not checked, so both must come from the same earlier moment; otherwise a kept
// row could point past the end of the text. The mark is not moved, so the next message has to
// start with diag_begin.
void diag_truncate(LoadState* st, uint64_t rows, uint64_t text_length) {
  Diagnostics* d = &st->diagnostics;
  d->file_indexes.length = rows;
  d->token_positions.length = rows;
  d->message_offsets.length = rows;
  d->message_lengths.length = rows;
  d->message_text.length = text_length;
}

uint64_t diag_row_count(const LoadState* st) { return st->diagnostics.file_indexes.length; }

uint64_t diag_text_length(const LoadState* st) { return st->diagnostics.message_text.length; }

void report_f16_unsupported(LoadState* st, FileIndex file, TokenIndex token) {
  diag_begin(st);
  diag_text(st, mem::lit("the type `f16` is not supported on the "));
  diag_text(st, target_type_name(st->target));
  diag_text(st, mem::lit(" target yet"));
  diag_close(st, file, token);
}

mem::Bytes target_message_name(config::TargetKind kind) {
  return mem::cstr(config::target_info(kind).message_name);
}

mem::Bytes target_type_name(config::TargetKind kind) {
  return mem::cstr(config::target_info(kind).type_name);
}

mem::Bytes arm64_target_name(config::TargetKind kind) {
  return kind == config::TargetKind::MacosArm64 ? mem::lit("macos-arm64") : mem::lit("linux-arm64");
}

const ParseTree* module_tree(const LoadState* st, FileIndex file) {
  return &file_at(st, file)->tree;
}

mem::Bytes module_token_text(const LoadState* st, FileIndex file, TokenIndex token) {
  return token_text(st, file, token);
}

TokenIndex node_token(const LoadState* st, FileIndex file, NodeIndex node) {
  return node_a(&file_at(st, file)->tree, node);
}

TokenIndex decl_name_token(const LoadState* st, FileIndex file, NodeIndex node) {
  const ParseTree* t = &file_at(st, file)->tree;
  NodeKind kind = node_kind(t, node);
  if (kind == NodeKind::D_FN || kind == NodeKind::D_REC ||
      kind == NodeKind::D_UNION || kind == NodeKind::D_ENUM) {
    return node_extra(t, node, 2);
  }
  return node_a(t, node);
}

uint32_t* alloc_u32s(mem::Arena* arena, uint64_t n) {
  return reinterpret_cast<uint32_t*>(mem::alloc(arena, 4 * n, 4).ptr);
}

uint64_t* alloc_u64s(mem::Arena* arena, uint64_t n) {
  return reinterpret_cast<uint64_t*>(mem::alloc(arena, 8 * n, 8).ptr);
}

uint8_t* alloc_bytes(mem::Arena* arena, uint64_t n) { return mem::alloc(arena, n, 1).ptr; }

}  // namespace front
