// The tree builder: one file of a loaded build, as the parser left it, made
// into a TreeFile. One tree node per parse node (id = the parse node's
// index), a FILE node for the file, NAME nodes for bare name tokens and STR
// nodes for contract messages; every node gets its text, its recorded token
// positions and its span, and every `//` comment goes to a statement,
// declaration or match arm (or is dropped when none fits).
//
// Run it only on a clean file: no lexer or parse errors and no generic
// syntax (the `tree` command checks the whole build first).
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"
#include "tree/parse_map.h"
#include "tree/tree_file.h"

namespace tree {

// Builds the tree of file `file` into *out and its token map into *token_map
// (token count + 1 words from `map_arena`: per token the id of the first
// node that records a position there, 0 for none). False when memory ran out
// (nothing kept, both outputs empty).
bool tree_build_file(const front::LoadState* st, front::FileIndex file, TreeFile* out, mem::Arena* map_arena,
                     mem::U32s* token_map);

// The fill of schema slot `slot` of a kind (SlotFill::None past its slots).
SlotFill slot_fill(uint32_t kind, uint32_t slot);

}  // namespace tree
