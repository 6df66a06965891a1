// The encoding of a file record and of its node records in a tree stream:
// the one place that lays out their fields. The writer of a tree model
// (tree/stream_writer.h) and the writer that works straight from a parse
// tree (tree/parse_records.h) both store through these functions, into
// room they reserved beforehand for the record's exact size.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/mem.h"
#include "tree/tree_file.h"

namespace tree {

// The bytes of a node record with no text, comment or child.
inline constexpr uint64_t kNodeRecordMinBytes = 38;
// The bytes of one child entry: slot, access mode and child id.
inline constexpr uint64_t kChildEntryBytes = 6;

// Stores into a record whose room was reserved beforehand.
struct RecordCursor {
  uint8_t* p;
};

inline void store_u8(RecordCursor* c, uint8_t v) { *c->p++ = v; }

// Little-endian: one store on a little-endian host, four byte stores
// elsewhere.
inline void store_u32(RecordCursor* c, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(c->p, &v, 4);
  } else {
    c->p[0] = static_cast<uint8_t>(v);
    c->p[1] = static_cast<uint8_t>(v >> 8);
    c->p[2] = static_cast<uint8_t>(v >> 16);
    c->p[3] = static_cast<uint8_t>(v >> 24);
  }
  c->p += 4;
}

// Little-endian at `at`: a field whose room was left and is filled later.
inline void store_u32_at(uint8_t* at, uint32_t v) {
  RecordCursor c{at};
  store_u32(&c, v);
}

// Most texts are a few bytes long: those are copied in two overlapping
// moves of 8 or 4 bytes instead of a call.
[[gnu::always_inline]] inline void store_bytes(RecordCursor* c, const uint8_t* from, uint64_t n) {
  uint8_t* to = c->p;
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n < 4) {
    for (uint64_t i = 0; i < n; i++) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
  c->p += n;
}

// The bytes of a node record.
inline uint64_t node_record_bytes(uint64_t text, uint64_t comment, uint64_t children) {
  return kNodeRecordMinBytes + text + comment + kChildEntryBytes * children;
}

// The bytes of a file record's head: name length, name, root id, node
// count.
inline uint64_t file_head_bytes(mem::Bytes name) { return 12 + name.len; }

inline void store_file_head(RecordCursor* c, mem::Bytes name, NodeId root, uint64_t node_count) {
  store_u32(c, static_cast<uint32_t>(name.len));
  store_bytes(c, name.ptr, name.len);
  store_u32(c, root);
  store_u32(c, static_cast<uint32_t>(node_count));
}

// The fields of a node record before its text.
struct NodeHead {
  NodeId id;
  uint32_t kind;
  // The low eight bits are written.
  uint32_t flags;
  uint32_t start_line;
  uint32_t start_column;
  uint32_t end_line;
  uint32_t end_column;
};

// The bytes of a node record's head: id, kind, flags, type index, span.
inline constexpr uint64_t kNodeHeadBytes = 26;

// Id, kind, flags, the type index (always 0) and the span. On a
// little-endian host in four overlapping stores.
inline void store_node_head(RecordCursor* c, const NodeHead& h) {
  if constexpr (std::endian::native == std::endian::little) {
    // Bytes 0-7: id, kind, flags and the type index's low half; 6-13: the
    // type index and the start line; 14-21: start column and end line;
    // 22-25: end column.
    uint64_t w0 = h.id | uint64_t{h.kind & 0xff} << 32 | uint64_t{h.flags & 0xff} << 40;
    uint64_t w1 = uint64_t{h.start_line} << 32;
    uint64_t w2 = h.start_column | uint64_t{h.end_line} << 32;
    std::memcpy(c->p, &w0, 8);
    std::memcpy(c->p + 6, &w1, 8);
    std::memcpy(c->p + 14, &w2, 8);
    std::memcpy(c->p + 22, &h.end_column, 4);
    c->p += kNodeHeadBytes;
    return;
  }
  store_u32(c, h.id);
  store_u8(c, static_cast<uint8_t>(h.kind));
  store_u8(c, static_cast<uint8_t>(h.flags));
  store_u32(c, 0);
  store_u32(c, h.start_line);
  store_u32(c, h.start_column);
  store_u32(c, h.end_line);
  store_u32(c, h.end_column);
}

// Comment lines keep their leading "//" in a tree model and in the source;
// the stream drops it, and one blank after it, and joins the lines with
// line feeds. The bytes of a line the stream drops:
inline uint64_t comment_prefix(mem::Bytes line) { return line.len >= 3 && line.ptr[2] == ' ' ? 3 : 2; }

// The bytes one line takes in the stream's comment text (the line feed
// before it not counted).
inline uint64_t comment_line_stream_bytes(mem::Bytes line) { return line.len - comment_prefix(line); }

// Line `index` (from 0) of a node's comment text: a line feed before all
// but the first, then the line without its prefix.
inline void store_comment_line(RecordCursor* c, mem::Bytes line, uint64_t index) {
  if (index > 0) store_u8(c, '\n');
  uint64_t skip = comment_prefix(line);
  store_bytes(c, line.ptr + skip, line.len - skip);
}

inline void store_child(RecordCursor* c, uint32_t slot, uint32_t mode, NodeId id) {
  store_u8(c, static_cast<uint8_t>(slot));
  store_u8(c, static_cast<uint8_t>(mode));
  store_u32(c, id);
}

// The bytes a writer reserves past a record for the stores below, which
// may write beyond the field they store (what they write there is
// overwritten by the fields that follow, or left outside the stream).
inline constexpr uint64_t kRecordSlackBytes = 16;

// store_child with one 8-byte store on a little-endian host: two bytes of
// slack past the entry.
[[gnu::always_inline]] inline void store_child_with_slack(RecordCursor* c, uint32_t slot, uint32_t mode, NodeId id) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v = (slot & 0xff) | (mode & 0xff) << 8 | uint64_t{id} << 16;
    std::memcpy(c->p, &v, 8);
    c->p += kChildEntryBytes;
  } else {
    store_child(c, slot, mode, id);
  }
}

// store_bytes for n bytes of a text that ends at `text_end`: up to 16 bytes
// are copied as two 8-byte moves when 16 can be read, leaving slack of up
// to 16 bytes.
[[gnu::always_inline]] inline void store_bytes_with_slack(RecordCursor* c, const uint8_t* from, uint64_t n, const uint8_t* text_end) {
  if (n <= 16 && text_end - from >= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + 8, 8);
    std::memcpy(c->p, &head, 8);
    std::memcpy(c->p + 8, &tail, 8);
    c->p += n;
  } else {
    store_bytes(c, from, n);
  }
}

}  // namespace tree
