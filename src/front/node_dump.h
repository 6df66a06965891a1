// The node dump of `parse --positions`: one line per node, "depth kind
// tokens...", walking the tree depth first from the root declarations,
// parents before children. Nodes that no root declaration reaches (those of
// failed declarations) are not printed.
#pragma once

#include <cstdint>

#include "front/parse_tree.h"
#include "runtime/bufio.h"

namespace front {

// Every root declaration at depth 0, in order.
void dump_nodes(const ParseTree* t, bufio::Writer* w);

// The lines of one node and its parts, the node's own line at `depth`.
void dump_decl(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n);
void dump_type(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n);
void dump_stmt(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n);
void dump_expr(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n);

// One "attr" line per ATTR node of the list, its arguments one level deeper.
void dump_attrs(const ParseTree* t, bufio::Writer* w, uint32_t depth, WordIndex list);

// The contract lines (ASSUME, EXAMPLE, EXFAIL) of a function.
void dump_contracts(const ParseTree* t, bufio::Writer* w, uint32_t depth, WordIndex list);

// A "body" line, then the BLOCK's statements one level deeper.
void dump_body(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex block);

}  // namespace front
