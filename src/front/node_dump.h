// The node dump of `parse --positions`: one line per node, "depth kind
// tokens...", walking the tree depth first from the root declarations,
// parents before children, children in source order (for_each_child).
// Nodes that no root declaration reaches (those of failed declarations) are
// not printed.
#pragma once

#include <cstdint>

#include "front/node_walk.h"
#include "front/parse_tree.h"
#include "runtime/bufio.h"

namespace front {

// Every root declaration at depth 0, in order.
void dump_nodes(const ParseTree* t, bufio::Writer* w);

// The line of node n at `depth`, then the lines of its children one level
// deeper. `role` is what n is to its parent: a BLOCK that is a body is
// written as a "body" line. A kind of class None or Model (never parsed)
// gets a "?NAME" line.
void dump_node(const ParseTree* t, bufio::Writer* w, uint32_t depth, NodeIndex n, NodeRole role);

}  // namespace front
