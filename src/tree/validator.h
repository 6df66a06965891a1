// The tree validator: one freshly decoded TreeFile checked against the node
// schema before anything may use it (flags, type indexes, texts, comments,
// the arity, kinds and access modes of every slot, the rules of single
// kinds, and the shape: one FILE root, one parent per node, depth at most
// 1024, every node reachable). On the way the child words, which still hold
// child ids, become node indexes with their access modes, and the root is
// set. A tree that passes is safe for the printer and the compiler.
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "tree/schema.h"
#include "tree/stream_reader.h"
#include "tree/tree_file.h"

namespace tree {

// Checks the tree; success is error->code still 0. `modes` holds the access
// mode of each slot word and `typed` a nonzero byte for each node the stream
// gave a type index; `longest_text` sizes the lexer for literal and raw
// texts; type indexes are allowed when the stream's flag permits them and it
// has more than one type name.
void validate_tree(const Schema* schema, TreeFile* t, NodeId root_id, uint64_t longest_text, bool type_indexes,
                   uint64_t type_names, const uint8_t* modes, const uint8_t* typed, TreeStreamError* error);

// The rules of single kinds that slots alone cannot state (FOR, LET and
// D_FN have some; has_kind_rule says which): true when node n, whose child
// words are final, breaks one.
bool has_kind_rule(uint32_t kind);
bool breaks_kind_rule(const TreeFile* t, TreeNode n);

// The text checks of validate_tree for a reader that checks each node as it
// decodes it: node_checker_text is check_node_text's verdict, for texts up
// to the format's longest. node_checker_open gives nullptr when its regions
// cannot be had.
struct NodeChecker;
NodeChecker* node_checker_open(const Schema* schema);
void node_checker_close(NodeChecker* c);
bool node_checker_text(const Schema* schema, NodeChecker* c, uint32_t kind, mem::Bytes text);

// The node with this id (ids ascend by index); kNoTreeNode when none.
TreeNode find_node_by_id(const TreeFile* t, NodeId id);

// The least number of children of a slot: 2 for tuples and for the names
// and places of multiple assignments, 1 for the patterns of an arm.
uint32_t slot_minimum(uint32_t kind, uint32_t slot);

// A name: a letter or '_' then letters, digits and '_', not a keyword.
bool is_node_name(mem::Bytes s);
// A dotted path of names.
bool is_node_path(mem::Bytes s);

}  // namespace tree
