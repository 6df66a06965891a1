// A file's record of a tree stream written straight from its parse tree,
// without building a tree model (TreeFile) first: the stream bytes are those
// the tree builder and the model writer give, but a 10 MiB program's 1.5
// million nodes no longer pass through 70 MB of model arrays.
//
// Two steps, so that `tree` checks every file before it writes a byte:
//
// - walk_file_for_stream plans the record. One pass over the parse nodes in
//   descending index order (parents come after their children there) marks
//   the nodes reached from the root, checks the tree's shape and the
//   reader's limits, fills the token map and sizes the record.
//   The few things that follow the builder's depth-first order (the ids of
//   the NAME and STR nodes it makes from tokens, and the statements comments
//   are placed by) are found by walks that go down only where they lie. A
//   file the plan cannot vouch for (one that breaks a limit of the stream's
//   reader, or that the builder would treat in a way the plan does not copy)
//   is left to the builder: the result says so, and nothing is kept.
// - write_walked_file then writes the record in one more pass in index
//   order: the reached nodes made from parse nodes (their ids are their
//   indexes), each node's span from its children's, the FILE node, and the
//   NAME and STR nodes in the order the builder makes them.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"
#include "tree/schema.h"
#include "tree/stream_writer.h"

namespace tree {

// A comment line of the source (from its "//" to the end of the line, a
// carriage return before the line feed left out) and the parse node it goes
// to.
struct OwnedComment {
  front::NodeIndex owner;
  uint32_t offset;
  uint32_t length;
};

// The first id of the NAME or STR nodes one parse node's slot makes (they
// take consecutive ids).
struct MadeLeafIds {
  front::NodeIndex node;
  NodeId first;
};

inline constexpr uint64_t kSpanWords = 2;

struct WalkedFile {
  const front::SourceFile* file;
  // kSpanWords words per parse node. While planning: its parent (0 until
  // met), and its depth with what lies in its subtree. While writing: the
  // line where the node's span starts (0: no start; the column is found
  // again from the token it starts at, for the few nodes whose span starts
  // at a child's), and the index of the span's last token plus one (0: no
  // end).
  uint32_t* spans;
  mem::Arena span_region;
  // The token of every NAME and STR node in the order they were made, with
  // kMadeStr set for a STR.
  mem::Buffer made_tokens;
  // MadeLeafIds by parse node.
  mem::Buffer made_ids;
  // OwnedComment by owner, each owner's lines in source order.
  mem::Buffer comments;
  // Offsets where the lines of the text start, and one more entry of
  // 0xffffffff past the last.
  mem::Buffer line_starts;
  uint64_t node_count;
  // The bytes of the file record (under the name it was walked for) and of
  // its longest node record.
  uint64_t record_bytes;
  uint64_t largest_node_record;
};

inline constexpr uint32_t kMadeStr = 0x80000000;

enum class WalkResult : uint8_t {
  Walked,
  // The builder and the model writer must make this file's record: it
  // breaks a limit of the stream's reader, or holds a shape the walk leaves
  // to them. Nothing is kept and the token map is released.
  NeedsModel,
  OutOfMemory,
};

// Walks file `file` of a clean build for its record under `name`. Takes the
// token map (token count + 1 words) from `map_arena` as tree_build_file
// does; on any result but Walked the map is given back (*token_map empty,
// the arena's blocks released with reset) and *out is empty.
WalkResult walk_file_for_stream(const front::LoadState* st, front::FileIndex file, mem::Bytes name, WalkedFile* out,
                                 mem::Arena* map_arena, mem::U32s* token_map);

// Appends the file record of a walked file under `name` (the name it was
// walked for), once per walk: the writer keeps the spans in the words where
// the plan kept what it found. False when an append or a write failed (now
// or before).
bool write_walked_file(const Schema* schema, const WalkedFile* w, mem::Bytes name, StreamOut* out);

void walked_file_release(WalkedFile* w);

}  // namespace tree
