// Building diagnostics, and small helpers that the loader and nearly every
// semantic module use to reach the parse tree and the source text.
//
// A message is built in pieces at the end of the store's message text,
// starting at the mark (diag_begin), then closed at a (file, token) position
// (diag_close), which appends one row to the four diagnostic lists. A
// message may begin with a severity marker (kMarkWouldBeError,
// kMarkNote), appended with diag_byte. Nothing here stops a phase: a
// failed append sets the state's out_of_memory flag and the caller carries
// on (the message may then be left short). The type text appender
// `diag_type` lives with the type table (sema/types.h).
#pragma once

#include <cstdint>

#include "config/target.h"
#include "exact/int128.h"
#include "front/load_state.h"
#include "runtime/mem.h"

namespace front {

// ---- Building a message ----

// Starts a message: mark = the current length of the message text.
void diag_begin(LoadState* st);

// Appends a text to the message being built; false when memory ran out.
bool diag_text(LoadState* st, mem::Bytes text);

// Appends one byte (a severity marker or a single character).
bool diag_byte(LoadState* st, uint8_t b);

// Appends the source text of a token of a file.
bool diag_token(LoadState* st, FileIndex file, TokenIndex token);

// Appends v in decimal.
bool diag_number(LoadState* st, uint64_t v);

// Appends a signed 128-bit value in decimal ("-" before a negative one).
bool diag_int128(LoadState* st, const consts::Int128& v);

// Closes the message at (file, token): a token inside the file's position
// map is replaced by the user token it maps to; kNoPosition stays.
// False when memory ran out: the row is then dropped whole, so the four
// lists keep one length, and out_of_memory is set.
bool diag_close(LoadState* st, FileIndex file, TokenIndex token);

// diag_close at a position that is already a user token (a diagnostic copied
// from another state, whose position was mapped when it was first closed):
// the position map is not applied again.
bool diag_close_at(LoadState* st, FileIndex file, TokenIndex position);

// diag_begin, the text, diag_close.
bool diag_error(LoadState* st, FileIndex file, TokenIndex token, mem::Bytes text);

// The text after "not supported by the stage-0 backend yet: ".
bool diag_unsupported(LoadState* st, FileIndex file, TokenIndex token, mem::Bytes text);

// Cuts the store back to `rows` diagnostics and `text_length` message bytes,
// dropping everything appended since those values were taken.
void diag_truncate(LoadState* st, uint64_t rows, uint64_t text_length);

// The row count and the text length, to pass to diag_truncate later.
uint64_t diag_row_count(const LoadState* st);
uint64_t diag_text_length(const LoadState* st);

// "the type `f16` is not supported on the <target> target yet".
void report_f16_unsupported(LoadState* st, FileIndex file, TokenIndex token);

// ---- Target names used in messages ----

// "x86-64" for Windows x86-64 and wasm32 (callers that must name wasm32
// test for it first), else the target's name ("linux" for Linux x86-64).
mem::Bytes target_message_name(config::TargetKind kind);
// The name for type messages: "x86-64" for both x86-64 targets.
mem::Bytes target_type_name(config::TargetKind kind);
// "macos-arm64" for macOS, "linux-arm64" for everything else.
mem::Bytes arm64_target_name(config::TargetKind kind);

// ---- Parse-tree and source helpers (arguments are not checked) ----

// The parse tree of a file.
const ParseTree* module_tree(const LoadState* st, FileIndex file);

// The file's text of a token.
mem::Bytes module_token_text(const LoadState* st, FileIndex file, TokenIndex token);

// A node's own token (operand a).
TokenIndex node_token(const LoadState* st, FileIndex file, NodeIndex node);

// The token that names a declaration: for D_FN, D_REC, D_UNION and D_ENUM
// the name kept in its extra record (X[2]); for every other node its own.
TokenIndex decl_name_token(const LoadState* st, FileIndex file, NodeIndex node);

// ---- Zero-filled typed allocations (null when the arena cannot hold them) ----

uint32_t* alloc_u32s(mem::Arena* arena, uint64_t n);
uint64_t* alloc_u64s(mem::Arena* arena, uint64_t n);
uint8_t* alloc_bytes(mem::Arena* arena, uint64_t n);

}  // namespace front
