// A file's record of a tree stream written straight from its parse tree,
// without building a tree model (TreeFile) first: the stream bytes are those
// the tree builder and the model writer give, but a 10 MiB program's 1.5
// million nodes no longer pass through 70 MB of model arrays.
//
// Two steps, so that `tree` checks every file before it writes a byte:
//
// - walk_file_for_stream plans the record. One pass over the parse nodes in
//   ascending index order (children come before their parents there, each
//   subtree in a run of its own) keeps the subtrees met on a stack until
//   their parent takes them: it so checks the tree's shape and the reader's
//   limits, sizes the record, finds the nodes no node holds and orders the
//   NAME and STR nodes the builder makes from tokens, with no words per
//   parse node but one bit. The statements that comments are placed by are
//   found by walks of the declarations beside a comment. A file the plan
//   cannot vouch for (one that breaks a limit of the stream's reader, or
//   that the builder would treat in a way the plan does not copy) is left
//   to the builder: the result says so, and nothing is kept.
// - write_walked_file then writes the record in one more pass in index
//   order: the reached nodes made from parse nodes (their ids are their
//   indexes), each node's span from its children's (kept on a stack again),
//   the FILE node, and the NAME and STR nodes in the order the builder makes
//   them. It fills the token map on the way.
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

struct WalkedFile {
  const front::SourceFile* file;
  // One bit per parse node (bit p % 64 of word p / 64), set for the nodes
  // no node of the tree holds: a parse keeps a few, such as the names
  // before `:=` of `a, b := f()`, which it parses as IDENTs first.
  uint64_t* unreached;
  mem::Arena bit_region;
  // The token map (token count + 1 words, zero), which the writer fills.
  uint32_t* token_map;
  // The token of every NAME and STR node in the order they are made, with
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
  // Set by the writer when two nodes record one token in a way whose order
  // in the builder it does not copy: the token map must then come from the
  // builder (remake_token_map).
  uint8_t token_map_unsure;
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
// does, for the writer to fill; on any result but Walked the map is given
// back (*token_map empty, the arena's blocks released with reset) and *out
// is empty.
WalkResult walk_file_for_stream(const front::LoadState* st, front::FileIndex file, mem::Bytes name, WalkedFile* out,
                                 mem::Arena* map_arena, mem::U32s* token_map);

// Appends the file record of a walked file under `name` (the name it was
// walked for) and fills its token map, once per walk. False when an append
// or a write failed (now or before).
bool write_walked_file(const Schema* schema, WalkedFile* w, mem::Bytes name, StreamOut* out);

// Makes the token map of file `file` again with the tree builder, into
// `map_arena` (reset first), for a walked file whose writer set
// token_map_unsure. False when memory ran out (*token_map is then empty).
bool remake_token_map(const front::LoadState* st, front::FileIndex file, mem::Arena* map_arena,
                      mem::U32s* token_map);

void walked_file_release(WalkedFile* w);

}  // namespace tree
