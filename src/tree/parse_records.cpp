#include "tree/parse_records.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "front/node_walk.h"
#include "tree/parse_map.h"
#include "tree/record_encode.h"
#include "tree/stream_reader.h"

namespace tree {

namespace {

using front::NodeIndex;
using front::NodeKind;
using front::TokenIndex;

// What the plan and the writer need of a kind from the loaded schema.
struct KindFacts {
  uint8_t payload;
  uint8_t takes_comments;
};

void load_facts(const Schema* schema, KindFacts* facts) {
  for (uint32_t k = 0; k < kKindEntries; k++) {
    NodeCategory c = schema->category[k];
    facts[k].payload = schema->payload[k] != NodePayload::None ? 1 : 0;
    facts[k].takes_comments = k != static_cast<uint32_t>(NodeKind::BLOCK) &&
                              (c == NodeCategory::Stmt || c == NodeCategory::Decl ||
                               k == static_cast<uint32_t>(NodeKind::ARM));
  }
}

constexpr bool is_schema_parse_kind(NodeKind kind) {
  uint32_t k = static_cast<uint32_t>(kind);
  return k >= 1 && k <= kSchemaKinds && kind != NodeKind::FILE && kind != NodeKind::NAME;
}

// The one-token expressions IDENT to NIL. Both passes handle them in one
// piece of code, not one per kind: two in five nodes of a program are such
// leaves, and a switch that sends them to eight places leaves the branch
// predictor guessing among eight targets where one would do.
constexpr bool is_token_leaf(NodeKind kind) { return kind >= NodeKind::IDENT && kind <= NodeKind::NIL; }

// What the leaf code counts on: no slots, one position at the token, its
// text that token's bytes when the kind has a payload, no flags, no comment.
constexpr bool token_leaves_are_alike() {
  for (uint32_t k = static_cast<uint32_t>(NodeKind::IDENT); k <= static_cast<uint32_t>(NodeKind::NIL); k++) {
    NodeKind kind = static_cast<NodeKind>(k);
    if (!is_token_leaf(kind) || kFillRows[k].count != 0 || kPositionCounts[k] != 1) return false;
    if (front::kNodeRows[k].node_class != front::NodeClass::Expr) return false;
  }
  return static_cast<uint32_t>(NodeKind::NIL) - static_cast<uint32_t>(NodeKind::IDENT) == 7;
}
static_assert(token_leaves_are_alike(), "the token leaves IDENT to NIL no longer share one shape");
// The plan meets token leaves before it checks that a kind is a schema kind.
static_assert(static_cast<uint32_t>(NodeKind::NIL) <= kSchemaKinds, "a token leaf is no schema kind");

// Whether a parse kind takes comments, from the parser's classes (the
// schema's categories name the same classes; the plan checks that they
// agree before it counts on this).
constexpr bool class_takes_comments(NodeKind kind) {
  front::NodeClass c = front::kNodeRows[static_cast<uint32_t>(kind)].node_class;
  return kind != NodeKind::BLOCK && (c == front::NodeClass::Stmt || c == front::NodeClass::Decl || kind == NodeKind::ARM);
}

// The length of a node's text, from the token arrays `starts` and `ends`
// of file f (the callers' own copies, which stores into their arrays do
// not make the compiler read again).
[[gnu::always_inline]] inline uint64_t text_length(const front::SourceFile* f, const uint32_t* starts,
                                                   const uint32_t* ends, const NodeDetails& d) {
  switch (d.text) {
    case TextForm::None:
      return 0;
    case TextForm::Token:
      return uint64_t{ends[d.text_first]} - starts[d.text_first];
    case TextForm::Path: {
      uint64_t n = 0;
      for (TokenIndex k = d.text_first; k <= d.text_last; k++) n += ends[k] - starts[k];
      return n;
    }
    case TextForm::Asm:
      return asm_body_text(f->text, ends[d.text_first], starts[d.text_last]).len;
  }
  return 0;
}

// The byte range of an asm body, where "//" is no comment.
struct AsmBody {
  uint32_t from;
  uint32_t to;
};

// A statement, declaration or arm in the builder's order, with the first
// token that places comments before or after it.
struct Taker {
  TokenIndex first_token;
  NodeIndex node;
};

// ---------------------------------------------------------------------------
// The plan: one pass over the parse nodes in descending index order.
//
// Every child comes before its parent in the parse arrays, so the pass meets
// a node after its parent: the nodes reached from the root list are marked as
// the pass goes, and the others (a parse keeps some that no node holds, such
// as the names before `:=` of `a, b := f()`) are passed over. The pass proves
// that the reached nodes form a tree (no node has two parents) no deeper than
// the reader allows, sizes their records and records their positions in the
// token map.
// ---------------------------------------------------------------------------

// While planning, the first span word of a parse node holds its parent (the
// parse node count for a top-level declaration, whose parent is FILE) and the
// second holds its depth (FILE's is 1) and these bits.
inline constexpr uint32_t kDepthMask = 0x0fffffff;
// A node or one below it makes NAME or STR nodes; takes comments.
inline constexpr uint32_t kHoldsMaker = 0x10000000;
inline constexpr uint32_t kHoldsTaker = 0x20000000;
// Reached from the root list.
inline constexpr uint32_t kReached = 0x80000000;

// Where the plan counts the STR nodes made from tokens (STR is a parse kind
// too, of string literals).
inline constexpr uint32_t kMadeStrCount = kKindEntries;
static_assert(static_cast<uint32_t>(NodeKind::NAME) < kKindEntries, "NAME has no count of its own");

struct Planner {
  const front::SourceFile* file;
  const front::ParseTree* pt;
  front::NodeArrays ar;
  const uint32_t* starts;
  const uint32_t* ends;
  // Per parse node: its parent, then its depth and bits.
  uint32_t* words;
  uint32_t* token_map;
  KindFacts facts[kKindEntries];
  mem::Buffer asm_bodies;  // AsmBody
  // The reached parse nodes by kind, then the NAME nodes made from tokens
  // under NAME and the STR nodes made from tokens at kMadeStrCount: one
  // count a node instead of a count each of nodes, slot words and position
  // words, which plan_totals makes of them after the pass.
  uint32_t kind_counts[kKindEntries + 1];
  // Bytes of all texts; the longest node record without its comment.
  uint64_t text_bytes;
  uint64_t largest;
  // The top-level declarations finished while planning.
  struct DeclWalk* decl_walk;
  // A child lies outside its parent's declaration's range.
  bool outside;
  // The file may have comments: takers mark their ancestors.
  bool maybe_comments;
  // The plan stops at the first of these.
  bool needs_model;
  bool out_of_memory;
};

// Child c of parse node p, with the child's depth and kReached in `info`: it
// must stand before p in the parse arrays and have no other parent. It
// should lie in the range of p's declaration too, above `boundary` (see
// DeclWalk).
[[gnu::always_inline]] inline void plan_child(Planner* w, NodeIndex p, NodeIndex c, uint32_t info, NodeIndex boundary) {
  // c <= boundary or c >= p, in one unsigned comparison; then c == 0 or
  // c >= p.
  if (c - boundary - 1 >= p - boundary - 1) [[unlikely]] {
    if (c - 1 >= p - 1) {
      w->needs_model = true;
      return;
    }
    w->outside = true;
  }
  uint32_t* cw = w->words + kSpanWords * c;
  if ((cw[1] & kReached) != 0) w->needs_model = true;
  cw[0] = p;
  cw[1] = info;
}

// Sets `bit` on parse node p and its ancestors, up to one that has it.
inline void mark_up(Planner* w, NodeIndex p, uint32_t bit) {
  uint64_t n = w->ar.node_count;
  while (p < n) {
    uint32_t* pw = w->words + kSpanWords * p;
    if ((pw[1] & bit) != 0) return;
    pw[1] |= bit;
    p = pw[0];
  }
}

// What the plan's counts by kind come to: the parse nodes reached, the
// NAME and STR nodes made from tokens, and the slot and position words the
// builder would reserve for them all (made nodes have no slots).
struct PlanTotals {
  uint64_t reached;
  uint64_t leaves;
  uint64_t slot_words;
  uint64_t position_words;
};

PlanTotals plan_totals(const Planner* w) {
  PlanTotals t{0, 0, 0, 0};
  constexpr uint32_t name = static_cast<uint32_t>(NodeKind::NAME);
  constexpr uint32_t str = static_cast<uint32_t>(NodeKind::STR);
  for (uint32_t k = 0; k < kKindEntries; k++) {
    if (k == name) continue;
    uint64_t count = w->kind_counts[k];
    t.reached += count;
    t.slot_words += count * kFillRows[k].count;
    t.position_words += 2 * count * kPositionCounts[k];
  }
  uint64_t names = w->kind_counts[name];
  uint64_t strs = w->kind_counts[kMadeStrCount];
  t.leaves = names + strs;
  t.position_words += 2 * (names * kPositionCounts[name] + strs * kPositionCounts[str]);
  return t;
}

// A position of parse node p at token t. The token map keeps the first node
// the builder records there, and the builder records a node's positions
// after everything below it: of nested nodes that record a token, the
// deepest keeps it, and the pass meets it last. Two nodes not nested could
// record it in either order, and the file goes to the builder.
inline void plan_position(Planner* w, NodeIndex p, TokenIndex t) {
  uint32_t m = w->token_map[t];
  w->token_map[t] = p;
  if (m == 0 || m == p) return;
  // m was met before p: it must be an ancestor of p.
  NodeIndex q = p;
  while (q < m) q = w->words[kSpanWords * q];
  if (q != m) w->needs_model = true;
}

// A NAME or STR node made from token `tok`.
inline void plan_leaf(Planner* w, NodeKind leaf, TokenIndex tok) {
  uint32_t k = static_cast<uint32_t>(leaf);
  w->kind_counts[leaf == NodeKind::NAME ? k : kMadeStrCount]++;
  uint64_t text = w->facts[k].payload != 0 ? uint64_t{w->ends[tok]} - w->starts[tok] : 0;
  if (text > kMaxTextBytes) w->needs_model = true;
  w->text_bytes += text;
  uint64_t bytes = node_record_bytes(text, 0, 0);
  if (bytes > w->largest) w->largest = bytes;
}

// Parse node p of kind K, reached at depth `depth`.
template <NodeKind K>
[[gnu::always_inline]] inline void plan_node(Planner* w, NodeIndex p, uint32_t depth, NodeIndex boundary) {
  constexpr uint32_t k = static_cast<uint32_t>(K);
  if constexpr (!is_schema_parse_kind(K)) {
    // A shape no clean parse makes.
    w->needs_model = true;
  } else {
    const front::NodeArrays& ar = w->ar;
    uint32_t info = kReached | (depth + 1);
    uint64_t children = 0;
    bool maker = false;
    for_each_fill_slot<K>([&](auto i) __attribute__((always_inline)) {
      constexpr FillSlot s = kFillRows[k].slots[decltype(i)::value];
      uint32_t word = kind_operand<K, s.operand>(ar, p);
      if constexpr (s.fill == SlotFill::One) {
        plan_child(w, p, word, info, boundary);
        children++;
      } else if constexpr (s.fill == SlotFill::Opt) {
        if (word != 0) {
          plan_child(w, p, word, info, boundary);
          children++;
        }
      } else if constexpr (s.fill == SlotFill::List || s.fill == SlotFill::ListModes) {
        uint32_t count = word == 0 ? 0 : ar.words[word];
        const uint32_t* items = ar.words + word + 1;
        for (uint32_t j = 0; j < count; j++) {
          plan_child(w, p, s.fill == SlotFill::List ? items[j] : front::arg_node(items[j]), info, boundary);
        }
        children += count;
      } else if constexpr (s.fill == SlotFill::NameList) {
        uint32_t count = word == 0 ? 0 : ar.words[word];
        for (uint32_t j = 0; j < count; j++) plan_leaf(w, NodeKind::NAME, ar.words[word + 1 + j]);
        maker = maker || count != 0;
        children += count;
      } else if constexpr (s.fill == SlotFill::OptName || s.fill == SlotFill::OptStr) {
        if (word != 0) {
          plan_leaf(w, s.fill == SlotFill::OptName ? NodeKind::NAME : NodeKind::STR, word);
          maker = true;
          children++;
        }
      }
    });
    if (children != 0 && depth >= kMaxTreeDepth) w->needs_model = true;
    if (maker) mark_up(w, p, kHoldsMaker);
    if constexpr (class_takes_comments(K)) {
      if (w->maybe_comments) mark_up(w, p, kHoldsTaker);
    }
    NodeDetails d = node_details(ar, w->pt, p, K, w->facts[k].payload != 0, kPositionCounts[k]);
    for (uint32_t i = 0; i < d.position_count; i++) plan_position(w, p, d.position[i]);
    uint64_t text = text_length(w->file, w->starts, w->ends, d);
    if (text > kMaxTextBytes) w->needs_model = true;
    w->text_bytes += text;
    uint64_t bytes = node_record_bytes(text, 0, children);
    if (bytes > w->largest) w->largest = bytes;
    w->kind_counts[k]++;
    if constexpr (K == NodeKind::ASM) {
      if (!mem::push(&w->asm_bodies, AsmBody{w->ends[d.text_first], w->starts[d.text_last]})) {
        // The pass stops on needs_model alone; out of memory is the result.
        w->out_of_memory = true;
        w->needs_model = true;
      }
    }
  }
}

// Parse node p, a token leaf (is_token_leaf) of kind k: what plan_node
// does for such a kind.
[[gnu::always_inline]] inline void plan_token_leaf(Planner* w, NodeIndex p, uint32_t k) {
  TokenIndex a = w->ar.a[p];
  plan_position(w, p, a);
  uint64_t text = w->facts[k].payload != 0 ? uint64_t{w->ends[a]} - w->starts[a] : 0;
  if (text > kMaxTextBytes) w->needs_model = true;
  w->text_bytes += text;
  uint64_t bytes = node_record_bytes(text, 0, 0);
  if (bytes > w->largest) w->largest = bytes;
  w->kind_counts[k]++;
}

struct LeafNumbering {
  const Planner* w;
  mem::Buffer* made_ids;     // MadeLeafIds
  mem::Buffer* made_tokens;  // u32
  NodeId next_id;
  bool out_of_memory;
};

// The NAME and STR nodes of one top-level declaration, numbered while
// planning: made_ids entries [ids_from, ids_to) and made_tokens entries
// [tokens_from, tokens_to), whose ids are their places in made_tokens.
struct LeafGroup {
  uint32_t ids_from;
  uint32_t ids_to;
  uint32_t tokens_from;
  uint32_t tokens_to;
};

// Top-level declarations finished while planning. The parser makes the
// nodes of a declaration before those of the next one, so that declaration
// i's nodes lie above declaration i - 1's index and up to its own (its
// range): once the pass, going down, is below declaration i - 1, all of i
// is planned, and its nodes are still in the caches. Its NAME and STR nodes
// are numbered then, and its first token taken for placing comments,
// instead of in walks after the pass, which found those nodes long gone
// from the caches (a fifth of the time). The pass checks that every child
// lies in its parent's range; when one does not (or the declarations do not
// ascend), every declaration is finished again after the pass, the same
// way.
struct DeclWalk {
  const uint32_t* decls;
  uint32_t decl_count;
  // Declarations 0 .. open - 1 are not finished; the pass is in the range
  // of declaration open - 1.
  uint32_t open;
  // The declarations ascend: the pass may finish them on its way.
  bool ascending;
  bool out_of_memory;
  LeafNumbering numbering;
  mem::Buffer groups;  // LeafGroup, declarations in descending order
  // The first token of each declaration; kept only when the file may have
  // comments (capacity 0 otherwise).
  mem::Buffer decl_first;  // u32
};

void finish_declaration(Planner* w, DeclWalk* d, uint32_t g);

// The lower end of the range of declaration open - 1: the index of the
// declaration before it, 0 for the first (and for all when the pass does
// not finish declarations).
NodeIndex range_boundary(const DeclWalk* d) { return d->ascending && d->open > 1 ? d->decls[d->open - 2] : 0; }

// Finishes the declarations the pass, now at reached parse node p, is
// below; the boundary of the range p is in.
[[gnu::noinline]] NodeIndex pass_declarations(Planner* w, DeclWalk* d, NodeIndex p) {
  while (d->open > 1 && p <= d->decls[d->open - 2]) {
    finish_declaration(w, d, d->open - 1);
    d->open--;
  }
  return range_boundary(d);
}

// Finishes the declarations the pass left, or all of them again when a node
// lay outside its range.
void finish_declarations(Planner* w, DeclWalk* d) {
  if (w->outside) {
    d->numbering.made_ids->length = 0;
    d->numbering.made_tokens->length = 0;
    d->numbering.next_id = 0;
    d->groups.length = 0;
    d->open = d->decl_count;
  }
  for (; d->open > 0; d->open--) finish_declaration(w, d, d->open - 1);
}

// The pass, after the root list's declarations were marked.
void plan_nodes(Planner* w) {
  const NodeKind* kinds = w->ar.kinds;
  DeclWalk* d = w->decl_walk;
  // The nodes of a declaration are those of its range (boundary, its
  // index]: plan_child checks that each child lies in its parent's range.
  // Reached nodes above the last declaration cannot be: a node's ancestors
  // stand above it.
  NodeIndex boundary = range_boundary(d);
  for (NodeIndex p = static_cast<NodeIndex>(w->ar.node_count); p-- > 1;) {
    uint32_t info = w->words[kSpanWords * p + 1];
    if ((info & kReached) == 0) continue;
    if (p <= boundary) [[unlikely]] {
      // The pass goes on after a finding (a shape it cannot vouch for is
      // still walked the same way: parents stand above their children) and
      // stops at the next declaration, before that declaration is
      // finished.
      if (w->needs_model) return;
      boundary = pass_declarations(w, d, p);
    }
    uint32_t depth = info & kDepthMask;
    NodeKind kind = kinds[p];
    if (is_token_leaf(kind)) {
      plan_token_leaf(w, p, static_cast<uint32_t>(kind));
      continue;
    }
    if (static_cast<uint32_t>(kind) > kSchemaKinds) {
      w->needs_model = true;
      return;
    }
    switch (kind) {
      case NodeKind::NONE:
        w->needs_model = true;
        break;
#define NODE(name, ...)                         \
  case NodeKind::name:                          \
    plan_node<NodeKind::name>(w, p, depth, boundary); \
    break;
#include "front/node_kinds.def"
    }
  }
  if (w->needs_model) return;
  finish_declarations(w, d);
}

// ---------------------------------------------------------------------------
// What follows the builder's depth-first order. The builder converts a node,
// then its slots in order; the walks below go the same way, but only into
// subtrees that hold what they look for.
// ---------------------------------------------------------------------------

uint32_t holdings(const Planner* w, NodeIndex p) { return w->words[kSpanWords * p + 1]; }

// The child at place j of a node slot whose operand is `word`.
NodeIndex slot_child(const front::NodeArrays& ar, SlotFill fill, uint32_t word, uint32_t j) {
  switch (fill) {
    case SlotFill::One:
    case SlotFill::Opt:
      return word;
    case SlotFill::List:
      return ar.words[word + 1 + j];
    case SlotFill::ListModes:
      return front::arg_node(ar.words[word + 1 + j]);
    case SlotFill::None:
    case SlotFill::NameList:
    case SlotFill::OptName:
    case SlotFill::OptStr:
      break;
  }
  return 0;
}

// The token of made node j of a slot that makes NAME or STR nodes.
TokenIndex slot_leaf_token(const front::NodeArrays& ar, SlotFill fill, uint32_t word, uint32_t j) {
  return fill == SlotFill::NameList ? ar.words[word + 1 + j] : word;
}

// Numbers the NAME and STR nodes made below parse node p (p included) in
// the order the builder makes them.
void number_leaves(LeafNumbering* n, NodeIndex p) {
  const front::NodeArrays& ar = n->w->ar;
  const FillRow& row = kFillRows[static_cast<uint32_t>(ar.kinds[p])];
  for (uint32_t i = 0; i < row.count; i++) {
    const FillSlot& s = row.slots[i];
    uint32_t word = fill_operand(ar, p, s);
    uint32_t count = fill_count_of(ar, s.fill, word);
    if (count == 0) continue;
    if (fill_makes_leaves(s.fill)) {
      uint32_t str = s.fill == SlotFill::OptStr ? kMadeStr : 0;
      if (!mem::push(n->made_ids, MadeLeafIds{p, n->next_id})) n->out_of_memory = true;
      for (uint32_t j = 0; j < count; j++) {
        if (!mem::push(n->made_tokens, slot_leaf_token(ar, s.fill, word, j) | str)) n->out_of_memory = true;
      }
      n->next_id += count;
      continue;
    }
    for (uint32_t j = 0; j < count; j++) {
      NodeIndex c = slot_child(ar, s.fill, word, j);
      if ((holdings(n->w, c) & kHoldsMaker) != 0) number_leaves(n, c);
    }
  }
}

// The first token of parse node p, by which comments are placed.
TokenIndex first_token_of(const Planner* w, NodeIndex p) {
  const front::NodeArrays& ar = w->ar;
  for (;;) {
    NodeKind kind = ar.kinds[p];
    uint32_t k = static_cast<uint32_t>(kind);
    NodeDetails d = node_details(ar, w->pt, p, kind, w->facts[k].payload != 0, kPositionCounts[k]);
    switch (d.first) {
      case FirstFrom::Token:
        return d.first_token;
      case FirstFrom::Unset:
        return 0;
      case FirstFrom::FirstChild:
        break;
    }
    const FillRow& row = kFillRows[k];
    if (row.count == 0) return 0;
    uint32_t word = fill_operand(ar, p, row.slots[0]);
    if (fill_count_of(ar, row.slots[0].fill, word) == 0) return 0;
    if (fill_makes_leaves(row.slots[0].fill)) return slot_leaf_token(ar, row.slots[0].fill, word, 0);
    p = slot_child(ar, row.slots[0].fill, word, 0);
  }
}

[[gnu::noinline]] void finish_declaration(Planner* w, DeclWalk* d, uint32_t g) {
  NodeIndex decl = d->decls[g];
  if (d->decl_first.capacity != 0) *mem::at<uint32_t>(d->decl_first, g) = first_token_of(w, decl);
  if ((holdings(w, decl) & kHoldsMaker) == 0) return;
  LeafNumbering* n = &d->numbering;
  LeafGroup group{static_cast<uint32_t>(n->made_ids->length), 0, static_cast<uint32_t>(n->made_tokens->length), 0};
  number_leaves(n, decl);
  group.ids_to = static_cast<uint32_t>(n->made_ids->length);
  group.tokens_to = static_cast<uint32_t>(n->made_tokens->length);
  if (!mem::push(&d->groups, group)) d->out_of_memory = true;
}

// The token just past the end of parse node p's span (0: none), from its
// subtree.
uint32_t subtree_end(const Planner* w, NodeIndex p) {
  const front::NodeArrays& ar = w->ar;
  NodeKind kind = ar.kinds[p];
  uint32_t k = static_cast<uint32_t>(kind);
  uint32_t end = 0;
  const FillRow& row = kFillRows[k];
  for (uint32_t i = 0; i < row.count; i++) {
    const FillSlot& s = row.slots[i];
    uint32_t word = fill_operand(ar, p, s);
    uint32_t count = fill_count_of(ar, s.fill, word);
    for (uint32_t j = 0; j < count; j++) {
      uint32_t e = 0;
      if (fill_makes_leaves(s.fill)) {
        NodeKind leaf = s.fill == SlotFill::OptStr ? NodeKind::STR : NodeKind::NAME;
        if (kPositionCounts[static_cast<uint32_t>(leaf)] != 0) e = slot_leaf_token(ar, s.fill, word, j) + 1;
      } else {
        e = subtree_end(w, slot_child(ar, s.fill, word, j));
      }
      if (e > end) end = e;
    }
  }
  NodeDetails d = node_details(ar, w->pt, p, kind, w->facts[k].payload != 0, kPositionCounts[k]);
  for (uint32_t i = 0; i < d.position_count; i++) {
    if (d.position[i] + 1 > end) end = d.position[i] + 1;
  }
  return end;
}

struct TakerList {
  const Planner* w;
  mem::Buffer takers;  // Taker
  bool out_of_memory;
};

// The statements, declarations and arms at or below parse node p in the
// builder's order. An elif or else-when branch takes no comments: they go
// to the statement that opens the chain.
void collect_takers(TakerList* t, NodeIndex p, bool branch) {
  const front::NodeArrays& ar = t->w->ar;
  NodeKind kind = ar.kinds[p];
  uint32_t k = static_cast<uint32_t>(kind);
  if (t->w->facts[k].takes_comments != 0 && !branch) {
    if (!mem::push(&t->takers, Taker{first_token_of(t->w, p), p})) t->out_of_memory = true;
  }
  const FillRow& row = kFillRows[k];
  for (uint32_t i = 0; i < row.count; i++) {
    const FillSlot& s = row.slots[i];
    if (fill_makes_leaves(s.fill)) continue;
    uint32_t word = fill_operand(ar, p, s);
    uint32_t count = fill_count_of(ar, s.fill, word);
    for (uint32_t j = 0; j < count; j++) {
      NodeIndex c = slot_child(ar, s.fill, word, j);
      if ((holdings(t->w, c) & kHoldsTaker) == 0) continue;
      NodeKind ck = ar.kinds[c];
      bool chain = (kind == NodeKind::IF || kind == NodeKind::WHEN) && i == 2 &&
                   (ck == NodeKind::IF || ck == NodeKind::WHEN);
      collect_takers(t, c, chain);
    }
  }
}

// ---------------------------------------------------------------------------
// Comments
// ---------------------------------------------------------------------------

inline constexpr NodeIndex kNoOwner = 0;

// Comments are placed by the takers in the builder's order, whose first
// tokens never decrease along it. The takers of the file are those of its
// top-level declarations one after the other, each declaration first (every
// declaration takes comments): the takers around a token are found in the
// declaration before it and the one after, and only those declarations are
// walked.
struct CommentPlacer {
  const Planner* w;
  const uint32_t* decls;
  uint32_t decl_count;
  // The first token of every top-level declaration.
  mem::Buffer decl_first;
  // The takers of declaration `group` of the root list (decl_count: none
  // yet).
  uint32_t group;
  TakerList list;
  NodeIndex last_declaration;
  // The span end of the last field holder asked about.
  NodeIndex holder;
  uint32_t holder_end;
  // The order of first tokens is not what it should be, or memory ran out.
  bool needs_model;
  bool out_of_memory;
};

// The number of entries of a non-decreasing u32 array below x.
uint64_t count_below(const uint32_t* items, uint64_t n, uint32_t x) {
  uint64_t lo = 0, hi = n;
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (items[mid] < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The number of takers of the loaded group whose first token is below x.
uint64_t group_takers_below(const CommentPlacer* c, TokenIndex x) {
  const Taker* t = mem::at<Taker>(c->list.takers, 0);
  uint64_t lo = 0, hi = c->list.takers.length;
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (t[mid].first_token < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Loads the takers of top-level declaration g; false when they are not in
// the order of their first tokens or memory ran out.
bool load_group(CommentPlacer* c, uint32_t g) {
  if (c->group == g) return true;
  c->group = g;
  c->list.takers.length = 0;
  collect_takers(&c->list, c->decls[g], false);
  if (c->list.out_of_memory) {
    c->out_of_memory = true;
    return false;
  }
  const Taker* t = mem::at<Taker>(c->list.takers, 0);
  uint64_t n = c->list.takers.length;
  uint32_t next_first = g + 1 < c->decl_count ? *mem::at<uint32_t>(c->decl_first, g + 1) : ~uint32_t{0};
  bool ordered = n != 0 && t[0].node == c->decls[g] && t[n - 1].first_token <= next_first;
  for (uint64_t i = 1; i < n && ordered; i++) ordered = t[i - 1].first_token <= t[i].first_token;
  if (!ordered) c->needs_model = true;
  return ordered;
}

bool is_field_holder(NodeKind kind) {
  return kind == NodeKind::D_REC || kind == NodeKind::D_UNION || kind == NodeKind::D_ENUM;
}

// The owner of the comment at byte j that stands before token i, as the
// builder places it; kNoOwner when the comment is dropped (or the placer
// stopped).
NodeIndex comment_owner(CommentPlacer* c, uint64_t j, TokenIndex i) {
  const Planner* w = c->w;
  const front::SourceFile* f = w->file;
  bool own_line = i == 0;
  if (i > 0) own_line = std::memchr(f->text.ptr + w->ends[i - 1], '\n', j - w->ends[i - 1]) != nullptr;
  bool before_close = f->tokens.kinds[i] == front::TokenKind::RBrace;
  // The last taker whose first token is below i (prev) and the first one
  // from i on (next).
  uint64_t k = count_below(mem::at<uint32_t>(c->decl_first, 0), c->decl_count, i);
  NodeIndex prev = kNoOwner;
  NodeIndex next = k < c->decl_count ? c->decls[k] : kNoOwner;
  if (k > 0) {
    if (!load_group(c, static_cast<uint32_t>(k - 1))) return kNoOwner;
    uint64_t m = group_takers_below(c, i);
    const Taker* t = mem::at<Taker>(c->list.takers, 0);
    prev = t[m - 1].node;
    if (m < c->list.takers.length) next = t[m].node;
  }
  if (own_line && !before_close) {
    // Fields and variants take no comments: one inside the braces of a
    // record, union or enum stays with that declaration.
    if (prev != kNoOwner && is_field_holder(w->ar.kinds[prev])) {
      if (c->holder != prev) {
        c->holder = prev;
        c->holder_end = subtree_end(w, prev);
      }
      if (c->holder_end > i) return prev;
    }
    return next != kNoOwner ? next : c->last_declaration;
  }
  if (i > 0 && prev != kNoOwner) return prev;
  return next;
}

// The first token that starts after byte j (the token count when none).
uint64_t token_after(const Planner* w, uint64_t j) {
  uint64_t lo = 0, hi = w->file->tokens.count;
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (w->starts[mid] <= j) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool in_asm_body(const Planner* w, uint64_t j) {
  for (const AsmBody& b : mem::items<AsmBody>(w->asm_bodies)) {
    if (j >= b.from && j < b.to) return true;
  }
  return false;
}

// Calls f(j, line_end, i) for every comment line of the file: a "//" at
// byte j in a gap between tokens (outside asm bodies) up to the end of its
// line (a carriage return before the line feed left out), before token i.
// The gaps are found from the slashes of the text rather than by reading
// every gap, since most programs have few comments. Stops when f returns
// false.
template <typename F>
void for_each_comment(const Planner* w, F f) {
  const uint8_t* text = w->file->text.ptr;
  uint64_t len = w->file->text.len;
  uint64_t from = 0;
  while (from < len) {
    const void* hit = std::memchr(text + from, '/', len - from);
    if (hit == nullptr) break;
    uint64_t j = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - text);
    from = j + 1;
    if (j + 1 >= len || text[j + 1] != '/') continue;
    uint64_t i = token_after(w, j);
    if (i == w->file->tokens.count) break;
    // Inside a token (a string, say), or at the very end of a gap.
    if (j < (i == 0 ? 0 : w->ends[i - 1]) || j + 1 >= w->starts[i]) continue;
    const void* lf = std::memchr(text + j, '\n', len - j);
    uint64_t k = lf == nullptr ? len : static_cast<uint64_t>(static_cast<const uint8_t*>(lf) - text);
    if (!in_asm_body(w, j)) {
      uint64_t line_end = k > j && text[k - 1] == '\r' ? k - 1 : k;
      if (!f(j, line_end, static_cast<TokenIndex>(i))) return;
    }
    // The scan goes on after the comment within its gap, else at the next
    // gap.
    from = k <= w->starts[i] ? k : w->ends[i];
  }
}

// Every comment line with its owner, in source order; false when memory
// ran out (*needs_model set when the takers are not in order).
bool place_comments(const Planner* w, const DeclWalk* walk, NodeIndex last_declaration, mem::Buffer* comments,
                    bool* needs_model) {
  bool any = false;
  for_each_comment(w, [&any](uint64_t, uint64_t, TokenIndex) {
    any = true;
    return false;
  });
  if (!any) return true;
  uint32_t decls = w->pt->root == 0 ? 0 : w->pt->words[w->pt->root];
  CommentPlacer placer{};
  placer.w = w;
  placer.decls = w->pt->words + w->pt->root + 1;
  placer.decl_count = decls;
  placer.group = decls;
  placer.list.w = w;
  placer.last_declaration = last_declaration;
  if (!mem::buffer_init<uint32_t>(&placer.decl_first, decls + 1) ||
      !mem::buffer_init<Taker>(&placer.list.takers, 256)) {
    mem::buffer_release(&placer.decl_first);
    return false;
  }
  const uint32_t* known_first = walk->decl_first.capacity != 0 ? mem::at<uint32_t>(walk->decl_first, 0) : nullptr;
  uint32_t before = 0;
  for (uint32_t i = 0; i < decls; i++) {
    NodeIndex d = placer.decls[i];
    // The plan took the first tokens when the file may have comments.
    uint32_t first = known_first != nullptr ? known_first[i] : first_token_of(w, d);
    if (w->facts[static_cast<uint32_t>(w->ar.kinds[d])].takes_comments == 0 || first < before) {
      placer.needs_model = true;
    }
    before = first;
    (void)mem::push(&placer.decl_first, first);
  }
  if (!placer.needs_model) {
    for_each_comment(w, [&](uint64_t j, uint64_t line_end, TokenIndex i) {
      NodeIndex owner = comment_owner(&placer, j, i);
      OwnedComment c{owner, static_cast<uint32_t>(j), static_cast<uint32_t>(line_end - j)};
      if (owner != kNoOwner && !mem::push(comments, c)) placer.out_of_memory = true;
      return !placer.out_of_memory && !placer.needs_model;
    });
  }
  mem::buffer_release(&placer.decl_first);
  mem::buffer_release(&placer.list.takers);
  if (placer.needs_model) *needs_model = true;
  return !placer.out_of_memory;
}

// Stable merge sort of n records by key, with a spare array of n.
template <typename T, typename Key>
void sort_stable(T* items, T* spare, uint64_t n, Key key) {
  for (uint64_t width = 1; width < n; width *= 2) {
    for (uint64_t lo = 0; lo < n; lo += 2 * width) {
      uint64_t mid = lo + width < n ? lo + width : n;
      uint64_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      uint64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) spare[k++] = key(items[j]) < key(items[i]) ? items[j++] : items[i++];
      while (i < mid) spare[k++] = items[i++];
      while (j < hi) spare[k++] = items[j++];
    }
    for (uint64_t i = 0; i < n; i++) items[i] = spare[i];
  }
}

// Sorts a Buffer of T by key (stable); false when the spare cannot be had.
template <typename T, typename Key>
bool sort_buffer(mem::Buffer* b, Key key) {
  if (b->length < 2) return true;
  mem::Arena spare{};
  if (!mem::arena_init(&spare, work_region_bytes(sizeof(T) * b->length + 64))) return false;
  T* room = reinterpret_cast<T*>(mem::alloc(&spare, sizeof(T) * b->length, alignof(T)).ptr);
  if (room != nullptr) sort_stable(mem::at<T>(*b, 0), room, b->length, key);
  mem::release(&spare);
  return room != nullptr;
}

// The bytes of one owner's comment text in the stream, from line *at on;
// *at moves past the owner's lines.
uint64_t owner_comment_bytes(const WalkedFile* wf, uint64_t* at, NodeIndex owner, bool* printable) {
  const OwnedComment* lines = mem::at<OwnedComment>(wf->comments, 0);
  uint64_t n = wf->comments.length;
  uint64_t bytes = 0;
  uint64_t first = *at;
  for (; *at < n && lines[*at].owner == owner; (*at)++) {
    mem::Bytes line{wf->file->text.ptr + lines[*at].offset, lines[*at].length};
    if (*at > first) bytes++;
    bytes += comment_line_stream_bytes(line);
    if (printable != nullptr && !is_printable_text(line)) *printable = false;
  }
  return bytes;
}

// The children a parse node's slots hold, all slots together.
uint64_t child_count(const front::NodeArrays& ar, NodeIndex p, uint32_t k) {
  const FillRow& row = kFillRows[k];
  uint64_t n = 0;
  for (uint32_t i = 0; i < row.count; i++) n += fill_count_of(ar, row.slots[i].fill, fill_operand(ar, p, row.slots[i]));
  return n;
}

// The comments' part of the plan: owners' texts within the reader's limits
// (else the file goes to the builder), their bytes and the longest node
// record with them.
void size_comments(const Planner* w, WalkedFile* wf, uint64_t* comment_bytes, bool* needs_model) {
  uint64_t at = 0;
  const OwnedComment* lines = mem::at<OwnedComment>(wf->comments, 0);
  const front::NodeArrays& ar = w->ar;
  while (at < wf->comments.length) {
    NodeIndex owner = lines[at].owner;
    bool printable = true;
    uint64_t bytes = owner_comment_bytes(wf, &at, owner, &printable);
    if (bytes > kMaxTextBytes || !printable) *needs_model = true;
    *comment_bytes += bytes;
    uint32_t k = static_cast<uint32_t>(ar.kinds[owner]);
    NodeDetails d = node_details(ar, w->pt, owner, ar.kinds[owner], w->facts[k].payload != 0, kPositionCounts[k]);
    const front::SourceFile* f = wf->file;
    uint64_t text = text_length(f, f->tokens.starts, f->tokens.ends, d);
    uint64_t record = node_record_bytes(text, bytes, child_count(ar, owner, k));
    if (record > wf->largest_node_record) wf->largest_node_record = record;
  }
}

// The line feeds of 64 bytes at p, one bit each (bit i: byte i).
#if defined(__SSE2__)
inline uint64_t line_feed_mask(const uint8_t* p) {
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t m = 0;
  for (uint32_t i = 0; i < 4; i++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    m |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))} << (16 * i);
  }
  return m;
}
#else
inline uint64_t line_feed_mask(const uint8_t* p) {
  uint64_t m = 0;
  for (uint32_t i = 0; i < 64; i++) m |= uint64_t{p[i] == '\n'} << i;
  return m;
}
#endif

// Appends the line starts that the line feeds of `mask` (the 64 bytes from
// offset `base`) give to `out`, which has room for 64 more; how many. Lines
// of the programs this is made for average 30 bytes, two in 64: the first
// four starts are stored unconditionally (a store past the count is
// overwritten later or left in the room), so that the count decides only
// where the next block goes, and a loop runs for more than four.
inline uint32_t store_line_starts(uint64_t mask, uint64_t base, uint32_t* out) {
  uint32_t count = mem::bit_count(mask);
  uint32_t next = static_cast<uint32_t>(base) + 1;
  // Bit 63 stands in for an empty mask, whose stores are never counted.
  constexpr uint64_t kTop = uint64_t{1} << 63;
  for (uint32_t i = 0; i < 4; i++) {
    out[i] = next + static_cast<uint32_t>(std::countr_zero(mask | kTop));
    mask &= mask - 1;
  }
  for (uint32_t i = 4; mask != 0; i++) {
    out[i] = next + static_cast<uint32_t>(std::countr_zero(mask));
    mask &= mask - 1;
  }
  return count;
}

// Every line start of the text in order (0 first), then 0xffffffff. The
// text is read 64 bytes at a time: a call of memchr per line costs two and
// a half times as much on 30-byte lines.
bool build_line_starts(const front::SourceFile* f, mem::Buffer* starts) {
  // Lines of 16 bytes on average or more fit; the buffer grows for more.
  uint64_t room = work_region_bytes(4 * (f->text.len / 16 + 16)) / 4;
  if (!mem::buffer_init<uint32_t>(starts, room) || !mem::push(starts, uint32_t{0})) return false;
  const uint8_t* text = f->text.ptr;
  uint64_t len = f->text.len;
  uint64_t k = 0;
  for (; k + 64 <= len; k += 64) {
    if (starts->capacity - starts->length < 64 && !mem::buffer_reserve<uint32_t>(starts, 64)) return false;
    starts->length += store_line_starts(line_feed_mask(text + k), k, mem::at<uint32_t>(*starts, starts->length));
  }
  for (; k < len; k++) {
    if (text[k] == '\n' && !mem::push(starts, static_cast<uint32_t>(k + 1))) return false;
  }
  return mem::push(starts, ~uint32_t{0});
}

void release_walk(WalkedFile* wf) {
  if (wf->span_region.base != nullptr) mem::release(&wf->span_region);
  mem::buffer_release(&wf->made_tokens);
  mem::buffer_release(&wf->made_ids);
  mem::buffer_release(&wf->comments);
  mem::buffer_release(&wf->line_starts);
  *wf = WalkedFile{};
}

// The NAME and STR nodes numbered while planning, put in the builder's
// order: the groups of the declarations in source order, ids counted from
// `first`. False when memory ran out.
bool order_leaf_groups(DeclWalk* d, WalkedFile* out, NodeId first) {
  uint64_t n = out->made_tokens.length;
  if (n == 0) return true;
  mem::Buffer ordered{};
  if (!mem::buffer_init<uint32_t>(&ordered, n)) return false;
  const uint32_t* tokens = mem::at<uint32_t>(out->made_tokens, 0);
  uint32_t* to = mem::at<uint32_t>(ordered, 0);
  uint32_t placed = 0;
  for (const LeafGroup* g = mem::at<LeafGroup>(d->groups, d->groups.length); g-- != mem::at<LeafGroup>(d->groups, 0);) {
    for (uint32_t i = g->tokens_from; i < g->tokens_to; i++) to[placed + i - g->tokens_from] = tokens[i];
    for (uint32_t i = g->ids_from; i < g->ids_to; i++) {
      MadeLeafIds* m = mem::at<MadeLeafIds>(out->made_ids, i);
      m->first = first + placed + (m->first - g->tokens_from);
    }
    placed += g->tokens_to - g->tokens_from;
  }
  ordered.length = n;
  mem::buffer_release(&out->made_tokens);
  out->made_tokens = ordered;
  return true;
}

// The NAME and STR nodes: numbered in the builder's order by the plan, and
// recorded in the token map (a token some other node records too goes to
// the builder).
bool number_made_leaves(const Planner* w, DeclWalk* d, WalkedFile* out, bool* needs_model) {
  NodeId first = static_cast<NodeId>(w->ar.node_count + 1);
  if (d->out_of_memory || d->numbering.out_of_memory || !order_leaf_groups(d, out, first)) return false;
  NodeId id = first;
  for (uint32_t word : mem::items<uint32_t>(out->made_tokens)) {
    NodeKind leaf = (word & kMadeStr) != 0 ? NodeKind::STR : NodeKind::NAME;
    TokenIndex tok = word & ~kMadeStr;
    if (kPositionCounts[static_cast<uint32_t>(leaf)] != 0) {
      if (w->token_map[tok] != 0) *needs_model = true;
      w->token_map[tok] = id;
    }
    id++;
  }
  return sort_buffer<MadeLeafIds>(&out->made_ids, [](const MadeLeafIds& m) { return m.node; });
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Line and column of byte offsets, for offsets that mostly come near the
// previous one: the search starts at the last line found and widens.
struct LineFinder {
  // Followed by one more entry, 0xffffffff.
  const uint32_t* starts;
  uint64_t count;
  uint64_t at;
};

// The line of x searched from line `at` outward. It takes the finder's
// fields by value: a writer that holds its finder keeps it to itself (see
// RecordWriter).
[[gnu::noinline]] uint64_t find_line_far(const uint32_t* s, uint64_t count, uint64_t at, uint32_t x) {
  uint64_t lo = at, hi = at + 1;
  // Widen [lo, hi) until s[lo] <= x < s[hi] (hi = count: past the end).
  for (uint64_t step = 1; hi < count && s[hi] <= x; step *= 2) {
    lo = hi;
    hi = hi + step < count ? hi + step : count;
  }
  for (uint64_t step = 1; s[lo] > x; step *= 2) {
    hi = lo;
    lo = lo > step ? lo - step : 0;
  }
  while (hi - lo > 1) {
    uint64_t mid = (lo + hi) / 2;
    if (s[mid] > x) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

// The line (from 0) of offset x: most offsets are on the line of the one
// before, or on the next.
[[gnu::always_inline]] inline uint64_t find_line(LineFinder* f, uint32_t x) {
  uint64_t at = f->at;
  const uint32_t* s = f->starts;
  if (s[at] <= x) {
    if (s[at + 1] > x) return at;
    if (at + 1 < f->count && s[at + 2] > x) {
      f->at = at + 1;
      return at + 1;
    }
  }
  f->at = find_line_far(s, f->count, f->at, x);
  return f->at;
}

// Line and column (from 1) of offset x.
[[gnu::always_inline]] inline void line_and_column(LineFinder* f, uint32_t x, uint32_t* line, uint32_t* column) {
  uint64_t l = find_line(f, x);
  *line = static_cast<uint32_t>(l + 1);
  *column = x - f->starts[l] + 1;
}

//
// The writer's address is given to no function that is not inlined into
// write_walked_file, nor that of any of its fields: else every byte stored
// into a record could have changed any of them, and the compiler reads them
// again after each store.
struct RecordWriter {
  const front::SourceFile* file;
  // The file's token arrays and text, which the writer reads through these
  // copies: through `file`, each would be read again after every store.
  const uint32_t* starts;
  const uint32_t* ends;
  const uint8_t* text;
  const uint8_t* text_end;
  const front::ParseTree* pt;
  front::NodeArrays ar;
  const WalkedFile* wf;
  uint32_t* spans;
  const KindFacts* facts;
  const OwnedComment* comments;
  // The next comment line, and its owner (0 past the last).
  uint64_t comment_at;
  NodeIndex next_owner;
  const MadeLeafIds* made;
  uint64_t made_at;
  // Span starts and span ends are looked up apart: each mostly follows the
  // one before.
  LineFinder start_lines;
  LineFinder end_lines;
};

// The text of a node, with its length, at c. A path's pieces are stored
// with slack too: each piece's slack is overwritten by the next piece or the
// fields after the text.
[[gnu::always_inline]] inline void store_node_text(const RecordWriter* w, RecordCursor* c, const NodeDetails& d) {
  switch (d.text) {
    case TextForm::None:
      store_u32(c, 0);
      break;
    case TextForm::Token: {
      uint32_t from = w->starts[d.text_first];
      uint32_t length = w->ends[d.text_first] - from;
      store_u32(c, length);
      store_bytes_with_slack(c, w->text + from, length, w->text_end);
      break;
    }
    case TextForm::Path: {
      uint32_t length = 0;
      for (TokenIndex k = d.text_first; k <= d.text_last; k++) length += w->ends[k] - w->starts[k];
      store_u32(c, length);
      for (TokenIndex k = d.text_first; k <= d.text_last; k++) {
        store_bytes_with_slack(c, w->text + w->starts[k], w->ends[k] - w->starts[k], w->text_end);
      }
      break;
    }
    case TextForm::Asm: {
      mem::Bytes body = asm_body_text(w->file->text, w->ends[d.text_first], w->starts[d.text_last]);
      store_u32(c, static_cast<uint32_t>(body.len));
      store_bytes(c, body.ptr, body.len);
      break;
    }
  }
}

// Where a comment stored by store_comment ends, and the next comment line
// after it.
struct CommentStored {
  uint8_t* end;
  uint64_t comment_at;
};

// The comment of node p, which owns the lines from `from` on, at `at`.
[[gnu::noinline]] CommentStored store_comment(const WalkedFile* wf, const uint8_t* text, uint64_t from, NodeIndex p,
                                              uint8_t* at) {
  const OwnedComment* lines = mem::at<OwnedComment>(wf->comments, 0);
  uint64_t next = from;
  uint64_t bytes = owner_comment_bytes(wf, &next, p, nullptr);
  RecordCursor c{at};
  store_u32(&c, static_cast<uint32_t>(bytes));
  for (uint64_t i = from; i < next; i++) {
    store_comment_line(&c, mem::Bytes{text + lines[i].offset, lines[i].length}, i - from);
  }
  return CommentStored{c.p, next};
}

// The token where the span of parse node p, already written, starts: its
// own token when that starts its span, else that of its first child in
// slot order whose span has a start.
// What it reads of the writer, apart from it (see RecordWriter).
struct SpanStartReads {
  front::NodeArrays ar;
  const front::ParseTree* pt;
  const KindFacts* facts;
  const uint32_t* spans;
};

[[gnu::noinline]] TokenIndex span_start_token(const SpanStartReads* w, NodeIndex p) {
  const front::NodeArrays& ar = w->ar;
  for (;;) {
    NodeKind kind = ar.kinds[p];
    uint32_t k = static_cast<uint32_t>(kind);
    NodeDetails d = node_details(ar, w->pt, p, kind, w->facts[k].payload != 0, kPositionCounts[k]);
    if (d.start_position < d.position_count) return d.position[d.start_position];
    const FillRow& row = kFillRows[k];
    NodeIndex next = 0;
    for (uint32_t i = 0; i < row.count && next == 0; i++) {
      const FillSlot& s = row.slots[i];
      uint32_t word = fill_operand(ar, p, s);
      uint32_t count = fill_count_of(ar, s.fill, word);
      for (uint32_t j = 0; j < count && next == 0; j++) {
        if (fill_makes_leaves(s.fill)) {
          NodeKind leaf = s.fill == SlotFill::OptStr ? NodeKind::STR : NodeKind::NAME;
          if (kPositionCounts[static_cast<uint32_t>(leaf)] != 0) return slot_leaf_token(ar, s.fill, word, j);
          continue;
        }
        NodeIndex c = slot_child(ar, s.fill, word, j);
        if (w->spans[kSpanWords * c] != 0) next = c;
      }
    }
    // The caller asks only for a node whose span has a start.
    if (next == 0) return 0;
    p = next;
  }
}

// The column where the span of parse node p, already written, starts, on
// line `line` (from 1).
[[gnu::always_inline]] inline uint32_t start_column_of(const RecordWriter* w, NodeIndex p, uint32_t line) {
  SpanStartReads reads{w->ar, w->pt, w->facts, w->spans};
  return w->starts[span_start_token(&reads, p)] - w->start_lines.starts[line - 1] + 1;
}

// A node's span while its children are met: the first start in slot order
// (line 0: none yet), and the furthest end (a token + 1). A start taken
// from a child written before keeps the child (start_child) instead of its
// column, which few nodes need (those whose own token does not start their
// span) and is found again for them (start_column_of).
struct SpanSoFar {
  uint32_t start_line;
  uint32_t start_column;
  uint32_t end;
  NodeIndex start_child;
};

// A NAME or STR node made here, at `line` and `column`, ending at `end`.
[[gnu::always_inline]] inline void span_take(SpanSoFar* s, uint32_t line, uint32_t column, uint32_t end) {
  if (s->start_line == 0) {
    s->start_line = line;
    s->start_column = column;
  }
  if (end > s->end) s->end = end;
}

// Child c, already written, with span words cs.
[[gnu::always_inline]] inline void span_take_child(SpanSoFar* s, const uint32_t* cs, NodeIndex c) {
  if (s->start_line == 0 && cs[0] != 0) {
    s->start_line = cs[0];
    s->start_child = c;
  }
  if (cs[1] > s->end) s->end = cs[1];
}

// The head of a node record at `at`: the span's end turned into a line and
// column.
[[gnu::always_inline]] inline void store_head(RecordWriter* w, uint8_t* at, NodeId id, uint32_t kind, uint32_t flags,
                                              const SpanSoFar& s) {
  NodeHead h{id, kind, flags, s.start_line, s.start_column, 0, 0};
  if (s.end != 0) {
    // Most spans end on the line where they start.
    uint32_t x = w->ends[s.end - 1];
    const uint32_t* lines = w->end_lines.starts;
    uint32_t l = s.start_line;
    if (l != 0 && lines[l - 1] <= x && lines[l] > x) {
      h.end_line = l;
      h.end_column = x - lines[l - 1] + 1;
    } else {
      line_and_column(&w->end_lines, x, &h.end_line, &h.end_column);
    }
  }
  RecordCursor head{at};
  store_node_head(&head, h);
}

// The record of parse node p of kind K at `at`, its children's records
// written before it; where the record ends. Stores p's span words.
template <NodeKind K>
[[gnu::always_inline]] inline uint8_t* write_node(RecordWriter* w, NodeIndex p, uint8_t* at) {
  constexpr uint32_t k = static_cast<uint32_t>(K);
  if constexpr (!is_schema_parse_kind(K)) {
    // The plan leaves files with such nodes to the builder.
    return at;
  } else {
    const front::NodeArrays& ar = w->ar;
    NodeDetails d = node_details(ar, w->pt, p, K, w->facts[k].payload != 0, kPositionCounts[k]);
    // The head (id to span) is stored last, when the span is known.
    RecordCursor c{at + kNodeHeadBytes};
    store_node_text(w, &c, d);
    if (w->next_owner == p) {
      CommentStored stored = store_comment(w->wf, w->file->text.ptr, w->comment_at, p, c.p);
      c.p = stored.end;
      w->comment_at = stored.comment_at;
      w->next_owner = stored.comment_at < w->wf->comments.length ? w->comments[stored.comment_at].owner : 0;
    } else {
      store_u32(&c, 0);
    }
    uint8_t* count_at = c.p;
    c.p += 4;
    SpanSoFar span{0, 0, 0, 0};
    const uint32_t* spans = w->spans;
    // The child count, kept as the slots are met: a constant for kinds
    // whose slots all hold one child.
    uint32_t children = 0;
    for_each_fill_slot<K>([&](auto i) __attribute__((always_inline)) {
      constexpr uint32_t slot = decltype(i)::value;
      constexpr FillSlot s = kFillRows[k].slots[slot];
      uint32_t word = kind_operand<K, s.operand>(ar, p);
      if constexpr (s.fill == SlotFill::One || s.fill == SlotFill::Opt) {
        if (s.fill == SlotFill::One || word != 0) {
          children++;
          store_child_with_slack(&c, slot, 0, word);
          span_take_child(&span, spans + kSpanWords * word, word);
        }
      } else if constexpr (s.fill == SlotFill::List || s.fill == SlotFill::ListModes) {
        uint32_t count = word == 0 ? 0 : ar.words[word];
        const uint32_t* items = ar.words + word + 1;
        children += count;
        for (uint32_t j = 0; j < count; j++) {
          uint32_t mode = s.fill == SlotFill::List ? 0 : items[j] >> kChildModeShift;
          NodeIndex n = s.fill == SlotFill::List ? items[j] : front::arg_node(items[j]);
          store_child_with_slack(&c, slot, mode, n);
          span_take_child(&span, spans + kSpanWords * n, n);
        }
      } else if constexpr (fill_makes_leaves(s.fill)) {
        uint32_t count = s.fill == SlotFill::NameList ? (word == 0 ? 0 : ar.words[word]) : (word != 0 ? 1 : 0);
        children += count;
        if (count != 0) {
          while (w->made[w->made_at].node < p) w->made_at++;
          NodeId first = w->made[w->made_at].first;
          constexpr NodeKind leaf = s.fill == SlotFill::OptStr ? NodeKind::STR : NodeKind::NAME;
          for (uint32_t j = 0; j < count; j++) {
            store_child_with_slack(&c, slot, 0, first + j);
            if constexpr (kPositionCounts[static_cast<uint32_t>(leaf)] != 0) {
              TokenIndex tok = slot_leaf_token(ar, s.fill, word, j);
              uint32_t line = 0, column = 0;
              line_and_column(&w->start_lines, w->starts[tok], &line, &column);
              span_take(&span, line, column, tok + 1);
            }
          }
        }
      }
    });
    store_u32_at(count_at, children);
    for (uint32_t i = 0; i < d.position_count; i++) {
      if (d.position[i] + 1 > span.end) span.end = d.position[i] + 1;
    }
    if (d.start_position < d.position_count) {
      // The node's own token mostly stands on the line where its first
      // child starts, which may lie far before the last line looked up; a
      // block's "{" mostly on the line before its first statement.
      uint32_t x = w->starts[d.position[d.start_position]];
      const uint32_t* lines = w->start_lines.starts;
      uint32_t l = span.start_line;
      if (l != 0 && lines[l - 1] <= x && lines[l] > x) {
        span.start_column = x - lines[l - 1] + 1;
      } else if (l > 1 && lines[l - 2] <= x && lines[l - 1] > x) {
        span.start_line = l - 1;
        span.start_column = x - lines[l - 2] + 1;
      } else {
        line_and_column(&w->start_lines, x, &span.start_line, &span.start_column);
      }
    } else if (span.start_child != 0) {
      span.start_column = start_column_of(w, span.start_child, span.start_line);
    }
    uint32_t* own = w->spans + kSpanWords * p;
    own[0] = span.start_line;
    own[1] = span.end;
    store_head(w, at, p, k, d.has_flags != 0 ? d.flags : 0, span);
    return c.p;
  }
}

// The record of parse node p, a token leaf of kind k, at `at`: what
// write_node writes for such a kind. Where the record ends; stores p's span
// words.
[[gnu::always_inline]] inline uint8_t* write_token_leaf(RecordWriter* w, NodeIndex p, uint32_t k, uint8_t* at) {
  TokenIndex a = w->ar.a[p];
  uint32_t from = w->starts[a];
  uint32_t to = w->ends[a];
  uint64_t text = w->facts[k].payload != 0 ? uint64_t{to} - from : 0;
  RecordCursor c{at + kNodeHeadBytes};
  store_u32(&c, static_cast<uint32_t>(text));
  store_bytes_with_slack(&c, w->text + from, text, w->text_end);
  // Leaves take no comments (they are no statements); the comment length
  // and the child count are both 0.
  store_u32(&c, 0);
  store_u32(&c, 0);
  // The span is the token's: it ends where it starts unless the token runs
  // on past its line (a string), which store_head's test for the same line
  // comes down to here.
  uint64_t l = find_line(&w->start_lines, from);
  const uint32_t* lines = w->start_lines.starts;
  NodeHead h{p, k, 0, static_cast<uint32_t>(l + 1), from - lines[l] + 1, 0, 0};
  if (lines[l + 1] > to) {
    h.end_line = h.start_line;
    h.end_column = to - lines[l] + 1;
  } else {
    line_and_column(&w->end_lines, to, &h.end_line, &h.end_column);
  }
  uint32_t* own = w->spans + kSpanWords * p;
  own[0] = h.start_line;
  own[1] = a + 1;
  RecordCursor head{at};
  store_node_head(&head, h);
  return c.p;
}

}  // namespace

WalkResult walk_file_for_stream(const front::LoadState* st, front::FileIndex file, mem::Bytes name, WalkedFile* out,
                                 mem::Arena* map_arena, mem::U32s* token_map) {
  *out = WalkedFile{};
  *token_map = mem::U32s{nullptr, 0};
  Schema schema;
  schema_load(&schema);
  const front::SourceFile* f = front::file_at(st, file);
  out->file = f;
  Planner w{};
  w.file = f;
  w.pt = &f->tree;
  w.ar = front::node_arrays(w.pt);
  w.starts = f->tokens.starts;
  w.ends = f->tokens.ends;
  load_facts(&schema, w.facts);
  uint64_t n = w.ar.node_count;
  uint64_t tokens = f->tokens.count;
  // Room for the NAME and STR nodes of one token in 128 (the benchmark
  // program has one in 250), so that they seldom grow. Not rounded up to
  // whole 2 MiB pages: the room is seldom filled, and a 2 MiB page is
  // cleared whole when its first byte is written (0.2 ms), where a 4 KiB
  // page only when a byte of it is.
  uint64_t made = tokens / 128 + 64;
  mem::MutBytes map = mem::alloc(map_arena, 4 * (tokens + 1), 4);
  bool ok = map.ptr != nullptr && mem::arena_init(&out->span_region, work_region_bytes(4 * kSpanWords * n + 64));
  mem::MutBytes spans{};
  if (ok) spans = mem::alloc(&out->span_region, 4 * kSpanWords * n, 4);
  ok = ok && spans.ptr != nullptr && mem::buffer_init<AsmBody>(&w.asm_bodies, 16) &&
       mem::buffer_init<uint32_t>(&out->made_tokens, made) && mem::buffer_init<MadeLeafIds>(&out->made_ids, made) &&
       mem::buffer_init<OwnedComment>(&out->comments, 64) && build_line_starts(f, &out->line_starts);
  // The builder's own comment takers are parse nodes only: nodes it makes
  // from tokens must never take comments, nor the FILE node.
  for (NodeKind k : {NodeKind::NAME, NodeKind::STR, NodeKind::FILE}) {
    if (w.facts[static_cast<uint32_t>(k)].takes_comments != 0) w.needs_model = true;
  }
  for (uint32_t k = 1; k <= kSchemaKinds; k++) {
    NodeKind kind = static_cast<NodeKind>(k);
    if (is_schema_parse_kind(kind) && (w.facts[k].takes_comments != 0) != class_takes_comments(kind)) {
      w.needs_model = true;
    }
  }
  uint32_t decls = w.pt->root == 0 ? 0 : w.pt->words[w.pt->root];
  NodeIndex last_declaration = kNoOwner;
  DeclWalk walk{};
  if (ok && !w.needs_model) {
    w.words = reinterpret_cast<uint32_t*>(spans.ptr);
    w.token_map = reinterpret_cast<uint32_t*>(map.ptr);
    out->spans = w.words;
    // Before the asm bodies are known, every "//" between tokens may start
    // a comment.
    for_each_comment(&w, [&w](uint64_t, uint64_t, TokenIndex) {
      w.maybe_comments = true;
      return false;
    });
    // The root's declarations are the FILE node's children (its id is the
    // parse node count, above every parse node's), at depth 2.
    for (uint32_t i = 0; i < decls; i++) {
      last_declaration = w.pt->words[w.pt->root + 1 + i];
      plan_child(&w, static_cast<NodeIndex>(n), last_declaration, kReached | 2, 0);
    }
    walk.decls = w.pt->words + w.pt->root + 1;
    walk.decl_count = decls;
    walk.open = decls;
    walk.ascending = true;
    for (uint32_t i = 1; i < decls; i++) walk.ascending = walk.ascending && walk.decls[i - 1] < walk.decls[i];
    walk.numbering = LeafNumbering{&w, &out->made_ids, &out->made_tokens, 0, false};
    ok = mem::buffer_init<LeafGroup>(&walk.groups, decls / 8 + 16);
    if (ok && w.maybe_comments) {
      ok = mem::buffer_init<uint32_t>(&walk.decl_first, decls + 1);
      walk.decl_first.length = decls;
    }
    w.decl_walk = &walk;
    if (ok && !w.needs_model) plan_nodes(&w);
    ok = ok && !w.out_of_memory;
  }
  PlanTotals totals = plan_totals(&w);
  // The reached parse nodes, FILE, and the NAME and STR nodes.
  uint64_t nodes = totals.reached + 1 + totals.leaves;
  if (ok && !w.needs_model) {
    // What the builder's arrays would hold must fit the room it gives them
    // (sized from the node count), or it fails where the plan would not; and
    // asm bodies past the room of its table are not kept there. FILE has one
    // slot; every node but FILE is some node's child.
    uint64_t general = n + w.pt->words_used + 16;
    uint64_t room = nodes + 16 < general ? nodes + 16 : general;
    uint64_t slot_words = totals.slot_words + 1 + (nodes - 1);
    if (nodes > kMaxFileNodes || slot_words > 5 * room + 16 || totals.position_words > 6 * room + 16 ||
        w.asm_bodies.length > room / 8 + 64) {
      w.needs_model = true;
    }
  }
  if (ok && !w.needs_model) {
    ok = number_made_leaves(&w, &walk, out, &w.needs_model);
  }
  if (ok && !w.needs_model) {
    ok = place_comments(&w, &walk, last_declaration, &out->comments, &w.needs_model) &&
         sort_buffer<OwnedComment>(&out->comments, [](const OwnedComment& c) { return c.owner; });
  }
  uint64_t comment_bytes = 0;
  if (ok && !w.needs_model) {
    uint64_t text_len = f->text.len;
    uint64_t stored = w.text_bytes;
    for (const OwnedComment& c : mem::items<OwnedComment>(out->comments)) stored += c.length;
    if (stored > 2 * text_len + 64 || out->comments.length > text_len / 2 + 8) w.needs_model = true;
    uint64_t file_record = node_record_bytes(0, 0, decls);
    out->largest_node_record = w.largest > file_record ? w.largest : file_record;
    size_comments(&w, out, &comment_bytes, &w.needs_model);
  }
  mem::buffer_release(&w.asm_bodies);
  mem::buffer_release(&walk.groups);
  mem::buffer_release(&walk.decl_first);
  if (!ok || w.needs_model) {
    release_walk(out);
    if (map.ptr != nullptr) mem::reset(map_arena);
    return ok ? WalkResult::NeedsModel : WalkResult::OutOfMemory;
  }
  out->node_count = nodes;
  out->record_bytes = file_head_bytes(name) + kNodeRecordMinBytes * nodes + w.text_bytes + comment_bytes +
                      kChildEntryBytes * (nodes - 1);
  *token_map = mem::U32s{w.token_map, tokens + 1};
  return WalkResult::Walked;
}

bool write_walked_file(const Schema* schema, const WalkedFile* wf, mem::Bytes name, StreamOut* out) {
  const front::SourceFile* f = wf->file;
  const front::ParseTree* pt = &f->tree;
  RecordWriter w{};
  KindFacts facts[kKindEntries];
  load_facts(schema, facts);
  w.facts = facts;
  w.file = f;
  w.pt = pt;
  w.ar = front::node_arrays(pt);
  w.wf = wf;
  w.spans = wf->spans;
  w.comments = mem::at<OwnedComment>(wf->comments, 0);
  w.next_owner = wf->comments.length != 0 ? w.comments[0].owner : 0;
  w.made = mem::at<MadeLeafIds>(wf->made_ids, 0);
  w.starts = f->tokens.starts;
  w.ends = f->tokens.ends;
  w.text = f->text.ptr;
  w.text_end = f->text.ptr + f->text.len;
  w.start_lines = LineFinder{mem::at<uint32_t>(wf->line_starts, 0), wf->line_starts.length - 1, 0};
  w.end_lines = w.start_lines;
  uint64_t n = w.ar.node_count;
  uint8_t* at = stream_reserve(out, file_head_bytes(name));
  if (at == nullptr) return false;
  RecordCursor c{at};
  store_file_head(&c, name, static_cast<NodeId>(n), wf->node_count);
  stream_commit(out, c.p);
  // Room for the longest record and the stores' slack is made before each
  // record.
  uint64_t largest = wf->largest_node_record + kRecordSlackBytes;
  at = stream_reserve(out, largest);
  if (at == nullptr) return false;
  // The last place a record may start at: the reserve made room for one.
  uint8_t* last_start = stream_room_end(out) - largest;
  const NodeKind* kinds = w.ar.kinds;
  for (NodeIndex p = 1; p < n; p++) {
    // Nodes the plan did not reach are no part of the tree.
    if ((w.spans[kSpanWords * p + 1] & kReached) == 0) continue;
    if (at > last_start) {
      stream_commit(out, at);
      at = stream_reserve(out, largest);
      if (at == nullptr) return false;
      last_start = stream_room_end(out) - largest;
    }
    if (is_token_leaf(kinds[p])) {
      at = write_token_leaf(&w, p, static_cast<uint32_t>(kinds[p]), at);
      continue;
    }
    switch (kinds[p]) {
      case NodeKind::NONE:
        break;
#define NODE(name, ...)                          \
  case NodeKind::name:                           \
    at = write_node<NodeKind::name>(&w, p, at);  \
    break;
#include "front/node_kinds.def"
    }
  }
  stream_commit(out, at);
  // The FILE node: its declarations in one slot; its span from the first
  // declaration with a start and the furthest end.
  uint32_t decls = pt->root == 0 ? 0 : pt->words[pt->root];
  at = stream_reserve(out, node_record_bytes(0, 0, decls));
  if (at == nullptr) return false;
  c = RecordCursor{at + kNodeHeadBytes};
  store_u32(&c, 0);
  store_u32(&c, 0);
  store_u32(&c, decls);
  SpanSoFar span{0, 0, 0, 0};
  for (uint32_t i = 0; i < decls; i++) {
    NodeIndex d = pt->words[pt->root + 1 + i];
    store_child(&c, 0, 0, d);
    span_take_child(&span, w.spans + kSpanWords * d, d);
  }
  if (span.start_child != 0) span.start_column = start_column_of(&w, span.start_child, span.start_line);
  store_head(&w, at, static_cast<NodeId>(n), static_cast<uint32_t>(NodeKind::FILE), 0, span);
  stream_commit(out, c.p);
  // The NAME and STR nodes, in the order they were made.
  NodeId id = static_cast<NodeId>(n + 1);
  for (uint32_t word : mem::items<uint32_t>(wf->made_tokens)) {
    TokenIndex tok = word & ~kMadeStr;
    uint32_t k = static_cast<uint32_t>((word & kMadeStr) != 0 ? NodeKind::STR : NodeKind::NAME);
    uint64_t text = w.facts[k].payload != 0 ? uint64_t{f->tokens.ends[tok]} - f->tokens.starts[tok] : 0;
    at = stream_reserve(out, node_record_bytes(text, 0, 0));
    if (at == nullptr) return false;
    SpanSoFar leaf{0, 0, 0, 0};
    if (kPositionCounts[k] != 0) {
      line_and_column(&w.start_lines, f->tokens.starts[tok], &leaf.start_line, &leaf.start_column);
      leaf.end = tok + 1;
    }
    store_head(&w, at, id++, k, 0, leaf);
    c = RecordCursor{at + kNodeHeadBytes};
    store_u32(&c, static_cast<uint32_t>(text));
    store_bytes(&c, f->text.ptr + f->tokens.starts[tok], text);
    store_u32(&c, 0);
    store_u32(&c, 0);
    stream_commit(out, c.p);
  }
  return out->failed == 0;
}

void walked_file_release(WalkedFile* w) { release_walk(w); }

}  // namespace tree
