// The tree stream writer. A stream ("ZRTR", version 4) is a header (magic,
// version, flags, the kind table of the node schema, the file count and
// the type names) followed by one file record per TreeFile: its name, root
// id, node count and the node records in ascending id order (id, kind,
// flags, type index, span, text, comment, child entries). Integers are
// little-endian; nothing is aligned or padded.
//
// The writer checks none of the reader's rules; its caller (`tree`) checks
// the limits before writing (tree/stream_limits.h).
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "tree/schema.h"
#include "tree/tree_file.h"

namespace tree {

inline constexpr uint8_t kStreamMagic[4] = {'Z', 'R', 'T', 'R'};
// The bytes of a node record with no text, comment or child.
inline constexpr uint64_t kNodeRecordMinBytes = 38;

// The bytes of a stream being written. `failed` is sticky: once an append
// failed, the stream is incomplete and must not be used.
struct StreamOut {
  mem::Buffer bytes;
  uint8_t failed;
};

// Starts an empty stream with `capacity` bytes of room; false when the
// buffer cannot be had.
bool stream_out_init(StreamOut* out, uint64_t capacity);
void stream_out_release(StreamOut* out);

// Appends the header for `file_count` file records. False when an append
// failed (now or before).
bool write_tree_stream_header(const Schema* schema, StreamOut* out, uint32_t file_count);

// Appends the file record of `t` under `name`. False when its scratch
// region cannot be had or an append failed (now or before).
bool write_tree_stream_file(const Schema* schema, const TreeFile* t, mem::Bytes name, StreamOut* out);

// The comment text a node's lines take in a stream: each line without its
// "//" (and one blank after it), joined by line feeds. Its length.
uint64_t stream_comment_length(const TreeFile* t, TreeNode n);

}  // namespace tree
