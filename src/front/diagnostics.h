// The diagnostics store: every problem found in the compiled program is
// recorded here (file, token, message) and printed at the end of the phase
// that found it, stably sorted by file and position. Messages are built by
// the appenders of front/diag.h.
//
// A message's first byte may be a severity marker: 0x01 "would be an error",
// 0x02 a note; any other first byte (or an empty message) is an error. The
// marker is not printed. Only errors count as errors.
#pragma once

#include <cstdint>

#include "front/lexer.h"
#include "front/parse_errors.h"
#include "runtime/mem.h"

namespace bufio {
struct Writer;
}

namespace front {

struct LoadState;

// A token position that refers to no token: such a diagnostic prints with
// ":0:0: " in place of line and column.
inline constexpr TokenIndex kNoPosition = kNoToken;

// Severity markers: the first byte of a message that is not an error.
inline constexpr uint8_t kMarkWouldBeError = 0x01;
inline constexpr uint8_t kMarkNote = 0x02;

// The store of one LoadState. The four u32 lists always have the same
// length, the number of diagnostics; diagnostic i is
// message_text[message_offsets[i], + message_lengths[i]) at
// (file_indexes[i], token_positions[i]). Texts are never reordered.
struct Diagnostics {
  mem::Buffer file_indexes;     // u32: file table index
  mem::Buffer token_positions;  // u32: token index in that file, or kNoPosition
  mem::Buffer message_offsets;  // u32: offset in message_text
  mem::Buffer message_lengths;  // u32: byte length of the message
  mem::Buffer message_text;     // bytes: all messages back to back
  // Offset in message_text where the message being built began.
  uint64_t mark;
};

// Creates the four lists (capacity 16) and the text (capacity 1024); mark 0.
// False when any region could not be had.
bool diagnostics_init(Diagnostics* d);

// Empties the lists and the text (the regions stay); mark 0.
void diagnostics_clear(Diagnostics* d);

// Releases every region of the store.
void diagnostics_release(Diagnostics* d);

// Number of recorded diagnostics.
inline uint64_t diagnostic_count(const Diagnostics* d) { return d->file_indexes.length; }

// The message of diagnostic i (marker byte included).
mem::Bytes diagnostic_message(const LoadState* st, uint64_t i);

// The first byte of the message is the would-be-error marker.
bool is_would_be_error(mem::Bytes message);
// The first byte of the message is the note marker.
bool is_note(mem::Bytes message);

// "would be an error: ", "note: " or "error: ".
mem::Bytes severity_word(bool would_be, bool note);

// Stable order by (file index, token position, recording index).
bool diagnostic_before(const uint32_t* files, const uint32_t* positions, uint32_t a, uint32_t b);

// Bottom-up merge sort of order[0..n) by diagnostic_before, using scratch[0..n).
void sort_diagnostics(uint32_t* order, uint64_t n, uint32_t* scratch, const uint32_t* files,
                      const uint32_t* positions);

// The first token index at or after pos whose kind is Err, or count. Skips 32
// kinds per step while no Err can be among them.
uint64_t next_err_token_fast(const TokenKind* kinds, uint64_t pos, uint64_t count);

// Prints one diagnostic: "<display>:<line>:<col>: <severity><text>", and
// " [node N]" for a file read from a tree stream with node numbers. The
// location is ":0:0: " for kNoPosition and for a node that has no place in a
// source text. The cursor belongs to the file and only moves forward.
void print_diagnostic(bufio::Writer* w, LineCursor* cursor, const LoadState* st, uint32_t file,
                      uint32_t pos, mem::Bytes message);

// Prints every diagnostic sorted by file and position, dropping repeats at
// one position in files rewritten by the contract instrumentation. Returns
// the number of errors printed; sets *out_of_memory (and prints nothing) when
// the sort space cannot be had.
uint64_t print_diagnostics(bufio::Writer* w, const LoadState* st, uint8_t* out_of_memory);

// The load phase's printer: per file in table order, the file's lexer
// errors, parse errors and recorded diagnostics merged in token order.
// Returns the number of entries printed. When the sort space cannot be had
// it prints nothing and sets the state's out_of_memory flag.
uint64_t print_diagnostics_by_file(bufio::Writer* w, LoadState* st);

// The merge of one file: its Err tokens, its reported parse errors and the
// recorded diagnostics order[first..end) (already in position order).
// Returns the number of entries printed.
uint64_t print_file_diagnostics(bufio::Writer* w, const LoadState* st, uint32_t file,
                                const uint32_t* order, uint64_t first, uint64_t end);

}  // namespace front
