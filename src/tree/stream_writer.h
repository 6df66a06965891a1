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
#include "tree/record_encode.h"
#include "tree/schema.h"
#include "tree/tree_file.h"

namespace tree {

inline constexpr uint8_t kStreamMagic[4] = {'Z', 'R', 'T', 'R'};

// The bytes of a stream being written. Either every byte stays in `bytes`
// (handle kKeepInMemory), or the bytes are passed on to a standard handle
// (io::STD_OUTPUT for `tree`) whenever the next record does not fit, and at
// stream_out_finish: so a 70 MB stream needs 2 MiB of memory instead of 70,
// and no fresh pages for the rest. `failed` is sticky: once an append or a
// write failed, the stream is incomplete and must not be used;
// `write_error` then tells a failed write (its error code) from memory that
// ran out (0).
inline constexpr int32_t kKeepInMemory = 0;
// The chunk a stream passed on is written in, unless one node record is
// longer: one 2 MiB page (see work_region_bytes).
inline constexpr uint64_t kStreamChunkBytes = mem::kHugePageBytes;

// Work regions of the writers that hold this much or more are reserved in
// whole 2 MiB pages.
inline constexpr uint64_t kWholePagesFrom = uint64_t{128} << 10;

// The bytes to reserve for a region of the stream writers that will hold
// `bytes`: from kWholePagesFrom on, rounded up to whole 2 MiB pages. A
// region of 2 MiB or more is backed by 2 MiB pages (mem::arena_init), each
// faulted in once, where a smaller one takes a fault for every 4 KiB page
// it writes: on a loaded machine 10 to 40 us each, so that 1 MiB costs 3 to
// 10 ms, and a 2 MiB page about what zeroing it takes (0.2 ms). Pages never
// written cost nothing.
inline uint64_t work_region_bytes(uint64_t bytes) {
  if (bytes < kWholePagesFrom) return bytes;
  return (bytes + mem::kHugePageBytes - 1) / mem::kHugePageBytes * mem::kHugePageBytes;
}

struct StreamOut {
  mem::Buffer bytes;
  int32_t handle;
  uint32_t write_error;
  uint8_t failed;
};

// Starts an empty stream kept in memory with `capacity` bytes of room;
// false when the buffer cannot be had.
bool stream_out_init(StreamOut* out, uint64_t capacity);

// Starts an empty stream passed on to the standard handle `handle` in
// chunks of `chunk` bytes (a node record longer than that grows the
// buffer); false when the buffer cannot be had.
bool stream_out_init_to(StreamOut* out, int32_t handle, uint64_t chunk);

// Passes on the bytes not yet written (nothing for a stream kept in
// memory). False when an append or a write failed, now or before.
bool stream_out_finish(StreamOut* out);

void stream_out_release(StreamOut* out);

// Room for n more bytes at the end of the stream: a stream passed on writes
// out what it holds first when they do not fit, and the buffer grows only
// for what is still too long. Where the bytes go; null once the stream
// failed (now or before).
uint8_t* stream_room_for(StreamOut* out, uint64_t n);

// stream_room_for with the common case, room at hand, inline.
inline uint8_t* stream_reserve(StreamOut* out, uint64_t n) {
  if (out->failed == 0 && out->bytes.capacity - out->bytes.length >= n) {
    return mem::at<uint8_t>(out->bytes, out->bytes.length);
  }
  return stream_room_for(out, n);
}

// The end of the room at hand: bytes up to it may be stored before the
// next stream_reserve.
inline uint8_t* stream_room_end(StreamOut* out) { return mem::at<uint8_t>(out->bytes, 0) + out->bytes.capacity; }

// The bytes stored from the reserved room up to `end` join the stream.
inline void stream_commit(StreamOut* out, const uint8_t* end) {
  out->bytes.length = static_cast<uint64_t>(end - mem::at<uint8_t>(out->bytes, 0));
}

// The bytes of the header write_tree_stream_header appends.
uint64_t stream_header_bytes(const Schema* schema);

// Appends the header for `file_count` file records. False when an append
// failed (now or before).
bool write_tree_stream_header(const Schema* schema, StreamOut* out, uint32_t file_count);

// Appends the file record of `t` under `name`. False when its scratch
// region cannot be had or an append or a write failed (now or before).
bool write_tree_stream_file(const Schema* schema, const TreeFile* t, mem::Bytes name, StreamOut* out);

// The bytes of the scratch region write_tree_stream_file_in needs for `t`.
uint64_t stream_file_scratch_bytes(const TreeFile* t);

// write_tree_stream_file with its scratch taken from `scratch` (at least
// stream_file_scratch_bytes(t) of free room); the blocks stay taken.
bool write_tree_stream_file_in(const Schema* schema, const TreeFile* t, mem::Bytes name, StreamOut* out,
                               mem::Arena* scratch);

// The bytes of the file record of `t` under `name`, and in *largest those
// of its longest node record.
uint64_t stream_file_record_bytes(const Schema* schema, const TreeFile* t, mem::Bytes name, uint64_t* largest);

// The comment text a node's lines take in a stream: each line without its
// "//" (and one blank after it), joined by line feeds. Its length.
uint64_t stream_comment_length(const TreeFile* t, TreeNode n);

}  // namespace tree
