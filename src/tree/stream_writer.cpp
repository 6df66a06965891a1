#include "tree/stream_writer.h"

namespace tree {

namespace {

void put_bytes(StreamOut* out, const uint8_t* p, uint64_t n) {
  if (out->failed) return;
  if (!mem::buffer_append(&out->bytes, p, n)) out->failed = 1;
}

void put_u8(StreamOut* out, uint8_t v) { put_bytes(out, &v, 1); }

void put_u32(StreamOut* out, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  put_bytes(out, b, 4);
}

// Bytes of a comment line the stream drops: "//", and a blank after it.
uint64_t comment_prefix(mem::Bytes line) { return line.len >= 3 && line.ptr[2] == ' ' ? 3 : 2; }

// Orders node indexes by id (bottom-up merge sort, stable).
void sort_nodes_by_id(const TreeFile* t, uint32_t* order, uint32_t* spare) {
  uint64_t n = t->node_count;
  for (uint64_t i = 0; i < n; i++) order[i] = static_cast<uint32_t>(i);
  for (uint64_t width = 1; width < n; width *= 2) {
    for (uint64_t lo = 0; lo < n; lo += 2 * width) {
      uint64_t mid = lo + width < n ? lo + width : n;
      uint64_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      uint64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (t->id[order[j]] < t->id[order[i]]) {
          spare[k++] = order[j++];
        } else {
          spare[k++] = order[i++];
        }
      }
      while (i < mid) spare[k++] = order[i++];
      while (j < hi) spare[k++] = order[j++];
    }
    for (uint64_t i = 0; i < n; i++) order[i] = spare[i];
  }
}

}  // namespace

bool stream_out_init(StreamOut* out, uint64_t capacity) {
  out->failed = 0;
  return mem::buffer_init(&out->bytes, 1, capacity);
}

void stream_out_release(StreamOut* out) {
  mem::buffer_release(&out->bytes);
  out->failed = 0;
}

bool write_tree_stream_header(const Schema* schema, StreamOut* out, uint32_t file_count) {
  put_bytes(out, kStreamMagic, 4);
  put_u8(out, static_cast<uint8_t>(kSchemaVersion));
  put_u8(out, 0);
  put_u32(out, kSchemaKinds);
  for (uint32_t k = 1; k <= kSchemaKinds; k++) {
    mem::Bytes name = schema->name[k];
    put_u8(out, static_cast<uint8_t>(k));
    put_u8(out, static_cast<uint8_t>(name.len));
    put_bytes(out, name.ptr, name.len);
  }
  put_u32(out, file_count);
  // One type name, the empty one.
  put_u32(out, 1);
  put_u32(out, 0);
  return !out->failed;
}

uint64_t stream_comment_length(const TreeFile* t, TreeNode n) {
  uint32_t lines = t->comment_line_count[n];
  if (lines == 0) return 0;
  uint64_t total = lines - 1;
  for (uint32_t i = 0; i < lines; i++) {
    mem::Bytes line = tree_comment_text(t, t->first_comment_line[n] + i);
    total += line.len - comment_prefix(line);
  }
  return total;
}

bool write_tree_stream_file(const Schema* schema, const TreeFile* t, mem::Bytes name, StreamOut* out) {
  uint64_t n = t->node_count;
  mem::Arena scratch{};
  if (!mem::arena_init(&scratch, 8 * n + 64)) return false;
  uint32_t* order = reinterpret_cast<uint32_t*>(mem::alloc(&scratch, 4 * n + 4, 4).ptr);
  uint32_t* spare = reinterpret_cast<uint32_t*>(mem::alloc(&scratch, 4 * n + 4, 4).ptr);
  if (order == nullptr || spare == nullptr) {
    mem::release(&scratch);
    return false;
  }
  sort_nodes_by_id(t, order, spare);
  // The record's size, so that the buffer grows once instead of doubling
  // (and copying) its way up.
  uint64_t record = 12 + name.len;
  for (uint64_t i = 0; i < n; i++) {
    uint64_t children = 0;
    uint64_t w = t->first_slot_word[i];
    for (uint32_t s = 0; s < schema->slot_count[t->kind[i]]; s++) {
      children += t->slot_words[w];
      w += 1 + uint64_t{t->slot_words[w]};
    }
    record += kNodeRecordMinBytes + t->text_length[i] + stream_comment_length(t, static_cast<TreeNode>(i)) +
              6 * children;
  }
  if (!out->failed && out->bytes.capacity - out->bytes.length < record &&
      !mem::buffer_reserve(&out->bytes, 1, record)) {
    out->failed = 1;
  }
  put_u32(out, static_cast<uint32_t>(name.len));
  put_bytes(out, name.ptr, name.len);
  put_u32(out, t->id[t->root]);
  put_u32(out, static_cast<uint32_t>(n));
  for (uint64_t i = 0; i < n && !out->failed; i++) {
    TreeNode x = order[i];
    uint32_t kind = t->kind[x];
    put_u32(out, t->id[x]);
    put_u8(out, static_cast<uint8_t>(kind));
    put_u8(out, static_cast<uint8_t>(t->flags[x]));
    put_u32(out, 0);
    put_u32(out, t->start_line[x]);
    put_u32(out, t->start_column[x]);
    put_u32(out, t->end_line[x]);
    put_u32(out, t->end_column[x]);
    mem::Bytes text = tree_node_text(t, x);
    put_u32(out, static_cast<uint32_t>(text.len));
    put_bytes(out, text.ptr, text.len);
    put_u32(out, static_cast<uint32_t>(stream_comment_length(t, x)));
    for (uint32_t c = 0; c < t->comment_line_count[x]; c++) {
      mem::Bytes line = tree_comment_text(t, t->first_comment_line[x] + c);
      if (c > 0) put_u8(out, '\n');
      uint64_t skip = comment_prefix(line);
      put_bytes(out, line.ptr + skip, line.len - skip);
    }
    uint32_t slots = schema->slot_count[kind];
    uint64_t children = 0;
    uint64_t w = t->first_slot_word[x];
    for (uint32_t s = 0; s < slots; s++) {
      children += t->slot_words[w];
      w += 1 + uint64_t{t->slot_words[w]};
    }
    put_u32(out, static_cast<uint32_t>(children));
    w = t->first_slot_word[x];
    for (uint32_t s = 0; s < slots; s++) {
      uint32_t count = t->slot_words[w];
      for (uint32_t c = 0; c < count; c++) {
        uint32_t word = t->slot_words[w + 1 + c];
        put_u8(out, static_cast<uint8_t>(s));
        put_u8(out, static_cast<uint8_t>(word >> kChildModeShift));
        put_u32(out, t->id[word & kChildIndexMask]);
      }
      w += 1 + uint64_t{count};
    }
  }
  mem::release(&scratch);
  return !out->failed;
}

}  // namespace tree
