#include "tree/stream_writer.h"

#include "runtime/io.h"
#include "tree/record_encode.h"

namespace tree {

namespace {

// Writes the bytes held to the stream's handle and empties the buffer; a
// failed write marks the stream failed.
void pass_on(StreamOut* out) {
  if (out->failed || out->bytes.length == 0) return;
  uint32_t code = io::write_all(out->handle, mem::buffer_bytes(&out->bytes));
  out->bytes.length = 0;
  if (code != 0) {
    out->write_error = code;
    out->failed = 1;
  }
}

// Room for n more bytes at the end of the buffer; false once the stream
// failed.
bool stream_room(StreamOut* out, uint64_t n) { return stream_room_for(out, n) != nullptr; }

void put_bytes(StreamOut* out, const uint8_t* p, uint64_t n) {
  if (!stream_room(out, n)) return;
  if (!mem::buffer_append(&out->bytes, p, n)) out->failed = 1;
}

void put_u8(StreamOut* out, uint8_t v) { put_bytes(out, &v, 1); }

void put_u32(StreamOut* out, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  put_bytes(out, b, 4);
}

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

// The largest id of the tree.
uint64_t largest_id(const TreeFile* t) {
  uint64_t most = 0;
  for (uint64_t i = 0; i < t->node_count; i++) most = t->id[i] > most ? t->id[i] : most;
  return most;
}

// The ids a builder gives are unique and nearly dense: above this many ids
// per node the table of ids would cost more than sorting.
constexpr uint64_t kIdsPerNodeForTable = 4;
constexpr uint32_t kNoNodeAtId = 0xFFFFFFFF;

// Node indexes in ascending id order in the first node-count entries of
// `table` (largest id + 1 entries, at least node-count), filled by id and
// then packed in place, when the ids are unique; else false and nothing is
// promised.
bool order_by_id_table(const TreeFile* t, uint32_t* table, uint64_t table_len) {
  for (uint64_t i = 0; i < table_len; i++) table[i] = kNoNodeAtId;
  for (uint64_t i = 0; i < t->node_count; i++) {
    uint32_t* at = &table[t->id[i]];
    if (*at != kNoNodeAtId) return false;
    *at = static_cast<uint32_t>(i);
  }
  // Packing never overtakes the reading: k <= id.
  uint64_t k = 0;
  for (uint64_t id = 0; id < table_len; id++) {
    if (table[id] != kNoNodeAtId) table[k++] = table[id];
  }
  return true;
}

// The number of children of node x over all its kind's slots.
uint64_t child_total(const Schema* schema, const TreeFile* t, TreeNode x) {
  uint64_t children = 0;
  uint64_t w = t->first_slot_word[x];
  for (uint32_t s = 0; s < schema->slot_count[t->kind[x]]; s++) {
    children += t->slot_words[w];
    w += 1 + uint64_t{t->slot_words[w]};
  }
  return children;
}

// The bytes of node x's record.
uint64_t model_node_record_bytes(const Schema* schema, const TreeFile* t, TreeNode x) {
  uint64_t comment = t->comment_line_count[x] == 0 ? 0 : stream_comment_length(t, x);
  return node_record_bytes(t->text_length[x], comment, child_total(schema, t, x));
}

}  // namespace

uint8_t* stream_room_for(StreamOut* out, uint64_t n) {
  if (out->failed) return nullptr;
  // A stream passed on is written out first when the bytes do not fit; the
  // buffer grows only for what is still too long.
  if (out->handle != kKeepInMemory && out->bytes.capacity - out->bytes.length < n) pass_on(out);
  if (out->failed) return nullptr;
  if (out->bytes.capacity - out->bytes.length < n && !mem::buffer_reserve(&out->bytes, 1, n)) {
    out->failed = 1;
    return nullptr;
  }
  return mem::at<uint8_t>(out->bytes, out->bytes.length);
}

bool stream_out_init(StreamOut* out, uint64_t capacity) {
  out->failed = 0;
  out->write_error = 0;
  out->handle = kKeepInMemory;
  return mem::buffer_init(&out->bytes, 1, capacity);
}

bool stream_out_init_to(StreamOut* out, int32_t handle, uint64_t chunk) {
  out->failed = 0;
  out->write_error = 0;
  out->handle = handle;
  return mem::buffer_init(&out->bytes, 1, chunk);
}

bool stream_out_finish(StreamOut* out) {
  if (out->handle != kKeepInMemory) pass_on(out);
  return out->failed == 0;
}

void stream_out_release(StreamOut* out) {
  mem::buffer_release(&out->bytes);
  out->failed = 0;
  out->write_error = 0;
}

uint64_t stream_header_bytes(const Schema* schema) {
  // Magic, version, flags and kind count; per kind its number, name length
  // and name; file count, type name count and the one empty type name.
  uint64_t bytes = 4 + 1 + 1 + 4;
  for (uint32_t k = 1; k <= kSchemaKinds; k++) bytes += 2 + schema->name[k].len;
  return bytes + 4 + 4 + 4;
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
    total += comment_line_stream_bytes(line);
  }
  return total;
}

uint64_t stream_file_scratch_bytes(const TreeFile* t) {
  uint64_t n = t->node_count;
  uint64_t ids = largest_id(t) + 1;
  bool by_table = ids <= kIdsPerNodeForTable * n + 1024;
  uint64_t first = by_table && ids > n + 1 ? ids : n + 1;
  return 4 * first + 4 * (n + 1) + 64;
}

uint64_t stream_file_record_bytes(const Schema* schema, const TreeFile* t, mem::Bytes name, uint64_t* largest) {
  uint64_t record = file_head_bytes(name);
  uint64_t most = 0;
  for (uint64_t i = 0; i < t->node_count; i++) {
    uint64_t node = model_node_record_bytes(schema, t, static_cast<TreeNode>(i));
    record += node;
    most = node > most ? node : most;
  }
  *largest = most;
  return record;
}

bool write_tree_stream_file(const Schema* schema, const TreeFile* t, mem::Bytes name, StreamOut* out) {
  if (out->failed) return false;
  mem::Arena scratch{};
  if (!mem::arena_init(&scratch, stream_file_scratch_bytes(t))) return false;
  bool ok = write_tree_stream_file_in(schema, t, name, out, &scratch);
  mem::release(&scratch);
  return ok;
}

bool write_tree_stream_file_in(const Schema* schema, const TreeFile* t, mem::Bytes name, StreamOut* out,
                               mem::Arena* scratch) {
  uint64_t n = t->node_count;
  if (out->failed) return false;
  // The node order: by a table of ids when they are unique and dense
  // enough, else by merge sort with a second array. The second array's
  // pages are touched only by the sort.
  uint64_t ids = largest_id(t) + 1;
  bool by_table = ids <= kIdsPerNodeForTable * n + 1024;
  uint64_t first = by_table && ids > n + 1 ? ids : n + 1;
  uint32_t* order = reinterpret_cast<uint32_t*>(mem::alloc(scratch, 4 * first, 4).ptr);
  uint32_t* spare = reinterpret_cast<uint32_t*>(mem::alloc(scratch, 4 * (n + 1), 4).ptr);
  if (order == nullptr || spare == nullptr) return false;
  if (!by_table || !order_by_id_table(t, order, ids)) sort_nodes_by_id(t, order, spare);
  // A stream kept in memory reserves the record's exact size once; one
  // passed on makes room node by node. The fields are then stored without
  // a check each.
  if (out->handle == kKeepInMemory) {
    uint64_t largest = 0;
    if (!stream_room(out, stream_file_record_bytes(schema, t, name, &largest))) return false;
  }
  if (!stream_room(out, file_head_bytes(name))) return false;
  uint8_t* head = mem::at<uint8_t>(out->bytes, out->bytes.length);
  RecordCursor c{head};
  store_file_head(&c, name, t->id[t->root], n);
  out->bytes.length += static_cast<uint64_t>(c.p - head);
  for (uint64_t i = 0; i < n; i++) {
    TreeNode x = order[i];
    uint64_t children = child_total(schema, t, x);
    uint64_t comment = t->comment_line_count[x] == 0 ? 0 : stream_comment_length(t, x);
    uint64_t bytes = node_record_bytes(t->text_length[x], comment, children);
    if (!stream_room(out, bytes)) return false;
    uint8_t* base = mem::at<uint8_t>(out->bytes, out->bytes.length);
    c = RecordCursor{base};
    uint32_t kind = t->kind[x];
    store_node_head(&c, NodeHead{t->id[x], kind, t->flags[x], t->start_line[x], t->start_column[x], t->end_line[x],
                                 t->end_column[x]});
    store_u32(&c, t->text_length[x]);
    store_bytes(&c, t->text + t->text_offset[x], t->text_length[x]);
    store_u32(&c, static_cast<uint32_t>(comment));
    for (uint32_t k = 0; k < t->comment_line_count[x]; k++) {
      store_comment_line(&c, tree_comment_text(t, t->first_comment_line[x] + k), k);
    }
    uint32_t slots = schema->slot_count[kind];
    store_u32(&c, static_cast<uint32_t>(children));
    uint64_t w = t->first_slot_word[x];
    for (uint32_t s = 0; s < slots; s++) {
      uint32_t count = t->slot_words[w];
      for (uint32_t k = 0; k < count; k++) {
        uint32_t word = t->slot_words[w + 1 + k];
        store_child(&c, s, word >> kChildModeShift, t->id[word & kChildIndexMask]);
      }
      w += 1 + uint64_t{count};
    }
    out->bytes.length += static_cast<uint64_t>(c.p - base);
  }
  return true;
}

}  // namespace tree
