#include "tree/validator.h"

#include "front/lexer.h"
#include "front/lexer_scan.h"
#include "front/parse_tree.h"

namespace tree {

namespace {

using E = StreamErrorCode;
using K = front::NodeKind;

// A lexer for node texts, sized by the file's longest text.
struct NodeTextLexer {
  mem::Arena arena;
  front::LexTables* tables;
  uint8_t* copy;
  front::TokenList tokens;
};

bool lexer_init(NodeTextLexer* l, uint64_t longest) {
  uint64_t copy = longest + 16;
  if (!mem::arena_init(&l->arena, sizeof(front::LexTables) + copy + front::token_arena_size(longest) + 64)) {
    return false;
  }
  l->tables = reinterpret_cast<front::LexTables*>(
      mem::alloc(&l->arena, sizeof(front::LexTables), alignof(front::LexTables)).ptr);
  l->copy = mem::alloc(&l->arena, copy, 8).ptr;
  if (l->tables == nullptr || l->copy == nullptr) return false;
  front::lex_tables_init(l->tables);
  return front::token_arrays_init(&l->tokens, &l->arena, front::token_capacity(longest));
}

// Lexes a text; false when the lexer refuses it. Node texts are short: the
// byte-at-a-time scanner, whose tokens the block lexer's equal, saves the
// block lexer's setup on every text.
bool lex_text(NodeTextLexer* l, mem::Bytes s) {
  for (uint64_t i = 0; i < s.len; i++) l->copy[i] = s.ptr[i];
  for (uint64_t i = 0; i < 16; i++) l->copy[s.len + i] = 0;
  l->tokens.count = 0;
  if (!front::lex_arrays_fit(s.len, &l->tokens)) return false;
  front::ScanStop stop = front::scan_tokens(l->tables, l->copy, s.len, 0, 0, UINT64_MAX, &l->tokens);
  front::finish_tokens(s.len, stop.count, &l->tokens);
  return true;
}

bool is_name_start(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_byte(uint8_t c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

front::TokenKind literal_token(uint32_t kind) {
  switch (static_cast<K>(kind)) {
    case K::INT:
      return front::TokenKind::Int;
    case K::FLOAT:
      return front::TokenKind::Float;
    case K::CHAR:
      return front::TokenKind::Char;
    case K::NONE:
    case K::IDENT:
    case K::STR:
    case K::TRUE:
    case K::FALSE:
    case K::NIL:
    case K::ENUMLIT:
    case K::UNARY:
    case K::BINARY:
    case K::CALL:
    case K::TUPLE:
    case K::INDEX:
    case K::FIELD:
    case K::T_NAME:
    case K::T_GENERIC:
    case K::T_PTR:
    case K::T_SLICE:
    case K::T_ARRAY:
    case K::T_SOA:
    case K::T_AOS:
    case K::T_FN:
    case K::T_TUPLE:
    case K::LET:
    case K::LETMULTI:
    case K::CONST:
    case K::RET:
    case K::BRK:
    case K::NXT:
    case K::DEFER:
    case K::IF:
    case K::FOR:
    case K::VEC:
    case K::PAR:
    case K::MATCH:
    case K::WHEN:
    case K::ASM:
    case K::BLOCK:
    case K::ASSIGN:
    case K::ASSIGNMULTI:
    case K::EXPR:
    case K::ARM:
    case K::ATTR:
    case K::PARAM:
    case K::FIELDDECL:
    case K::D_USE:
    case K::D_CONST:
    case K::D_FN:
    case K::D_REC:
    case K::D_UNION:
    case K::D_ENUM:
    case K::D_WHEN:
    case K::D_TEST:
    case K::D_BENCH:
    case K::FILE:
    case K::NAME:
    case K::ASSUME:
    case K::EXAMPLE:
    case K::EXFAIL:
    case K::T_INSTANCE:
    case K::T_GENLEN:
      break;
  }
  // Strings, and the names of tests and benchmarks.
  return front::TokenKind::Str;
}

bool is_single_token(NodeTextLexer* l, uint32_t kind, mem::Bytes s) {
  if (s.len == 0 || !lex_text(l, s)) return false;
  const front::TokenList* t = &l->tokens;
  return t->count == 2 && t->kinds[0] == literal_token(kind) && t->starts[0] == 0 && t->ends[0] == s.len &&
         t->kinds[1] == front::TokenKind::Eof;
}

bool is_raw_text(NodeTextLexer* l, mem::Bytes s) {
  if (s.len == 0) return true;
  if (!lex_text(l, s)) return false;
  const front::TokenList* t = &l->tokens;
  int64_t depth = 0;
  for (uint64_t i = 0; i < t->count; i++) {
    front::TokenKind k = t->kinds[i];
    if (k == front::TokenKind::Err) return false;
    if (k == front::TokenKind::LBrace) depth++;
    if (k == front::TokenKind::RBrace && --depth < 0) return false;
  }
  return depth == 0;
}

bool check_node_text(const Schema* schema, NodeTextLexer* l, uint32_t kind, mem::Bytes text) {
  switch (schema->payload[kind]) {
    case NodePayload::None:
      return text.len == 0;
    case NodePayload::Name:
      return is_node_name(text);
    case NodePayload::Literal:
      return l->tables != nullptr && is_single_token(l, kind, text);
    case NodePayload::Operator:
      return word_in_list(schema->choices[kind], text);
    case NodePayload::Path:
      return is_node_path(text);
    case NodePayload::Raw:
      return text.len == 0 || (l->tables != nullptr && is_raw_text(l, text));
  }
  return false;
}

bool has_flag(const TreeFile* t, TreeNode n, uint32_t bit) { return (t->flags[n] & (1u << bit)) != 0; }

uint32_t slot_size(const TreeFile* t, TreeNode n, uint32_t s) { return tree_slot_count(t, n, s); }

// The rules of single kinds that slots alone cannot state.
bool breaks_kind_rule(const TreeFile* t, TreeNode n) {
  K kind = static_cast<K>(t->kind[n]);
  if (kind == K::FOR) return slot_size(t, n, 1) == 1 && slot_size(t, n, 0) == 0;
  if (kind == K::LET) return slot_size(t, n, 0) == 0 && slot_size(t, n, 1) == 0;
  if (kind != K::D_FN) return false;
  bool broken = false;
  uint32_t body = slot_size(t, n, 3), contracts = slot_size(t, n, 4);
  if (!has_flag(t, n, 1) && body == 0) broken = true;
  if (has_flag(t, n, 3) != (contracts != 0)) broken = true;
  if (contracts != 0 && body == 0) broken = true;
  uint32_t params = slot_size(t, n, 2);
  for (uint32_t i = 0; i < params; i++) {
    TreeNode p = tree_slot_child(t, n, 2, i);
    if (has_flag(t, p, 2) && (i + 1 != params || has_flag(t, p, 0) || has_flag(t, p, 1))) broken = true;
  }
  return broken;
}

// The shape of a sound tree, checked depth first with a stack of at most
// the depth limit, so that no work array of the node count is touched: the
// root is its own parent, every child gets its parent, no node is reached
// twice, none lies deeper than the limit and every node is reached. True
// with every parent set; false at the first fault, with parents partly set.
// A tree is sound exactly when check_shape finds no fault, which then
// alone decides which fault is reported.
bool shape_is_sound(const Schema* schema, TreeFile* t) {
  struct Frame {
    TreeNode node;
    uint32_t slots_left;
    uint64_t word;
    uint64_t children_left;
  };
  Frame stack[kMaxTreeDepth];
  TreeNode root = t->root;
  t->parent[root] = root;
  uint64_t reached = 1;
  uint32_t depth = 1;
  stack[0] = Frame{root, schema->slot_count[t->kind[root]], t->first_slot_word[root], 0};
  while (depth > 0) {
    Frame* f = &stack[depth - 1];
    if (f->children_left == 0) {
      if (f->slots_left == 0) {
        depth--;
        continue;
      }
      f->slots_left--;
      f->children_left = t->slot_words[f->word++];
      continue;
    }
    f->children_left--;
    TreeNode c = t->slot_words[f->word++] & kChildIndexMask;
    if (t->parent[c] != kNoTreeNode || depth == kMaxTreeDepth) return false;
    t->parent[c] = f->node;
    reached++;
    stack[depth++] = Frame{c, schema->slot_count[t->kind[c]], t->first_slot_word[c], 0};
  }
  return reached == t->node_count;
}

// The shape check proper, breadth first from the root, which is its own
// parent; every parent must be unset on entry. The queue holds one level
// after the other: `level` is the depth of the nodes up to `level_end`.
void check_shape(const Schema* schema, TreeFile* t, TreeStreamError* error) {
  uint64_t count = t->node_count;
  mem::Arena work{};
  uint32_t* queue = nullptr;
  if (mem::arena_init(&work, 4 * count + 64)) queue = reinterpret_cast<uint32_t*>(mem::alloc(&work, 4 * count, 4).ptr);
  if (queue == nullptr) {
      set_stream_error(error, E::OutOfMemory, 0, 0);
    return;
  }
  TreeNode root = t->root;
  t->parent[root] = root;
  uint64_t head = 0, tail = 0, reached = 1;
  queue[tail++] = root;
  uint64_t level_end = tail;
  uint32_t level = 1;
  while (head < tail && error->code == 0) {
    if (head == level_end) {
      level++;
      level_end = tail;
    }
    TreeNode n = queue[head++];
    uint32_t kind = t->kind[n];
    uint64_t w = t->first_slot_word[n];
    for (uint32_t s = 0; s < schema->slot_count[kind] && error->code == 0; s++) {
      uint32_t slot_n = t->slot_words[w];
      for (uint32_t j = 0; j < slot_n; j++) {
        TreeNode c = t->slot_words[w + 1 + j] & kChildIndexMask;
        if (t->parent[c] != kNoTreeNode) {
          set_stream_error(error, E::TwoParents, t->id[c], 0);
          break;
        }
        t->parent[c] = n;
        if (level + 1 > kMaxTreeDepth) {
          set_stream_error(error, E::TooDeep, t->id[c], 0);
          break;
        }
        queue[tail++] = c;
        reached++;
      }
      w += 1 + uint64_t{slot_n};
    }
  }
  if (error->code == 0 && reached < count) {
    for (uint64_t i = 0; i < count; i++) {
      if (t->parent[i] == kNoTreeNode) {
        set_stream_error(error, E::Unreachable, t->id[i], 0);
        break;
      }
    }
  }
  mem::release(&work);
}

}  // namespace

TreeNode find_node_by_id(const TreeFile* t, NodeId id) {
  if (t->node_count == 0 || id < t->id[0]) return kNoTreeNode;
  // Ids ascend strictly, so node i has an id of at least id[0] + i: the
  // node of `id` lies at or below id - id[0]. The ids `tree` writes are
  // nearly dense, which makes that bound the answer in most lookups.
  uint64_t hi = id - uint64_t{t->id[0]} + 1;
  if (hi > t->node_count) hi = t->node_count;
  if (t->id[hi - 1] == id) return static_cast<TreeNode>(hi - 1);
  uint64_t lo = 0;
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (t->id[mid] < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < t->node_count && t->id[lo] == id ? static_cast<TreeNode>(lo) : kNoTreeNode;
}

uint32_t slot_minimum(uint32_t kind, uint32_t slot) {
  K k = static_cast<K>(kind);
  if (k == K::TUPLE || k == K::T_TUPLE) return 2;
  if ((k == K::LETMULTI || k == K::ASSIGNMULTI) && slot == 0) return 2;
  if (k == K::ARM && slot == 0) return 1;
  return 0;
}

bool is_node_name(mem::Bytes s) {
  if (s.len == 0 || !is_name_start(s.ptr[0])) return false;
  for (uint64_t i = 1; i < s.len; i++) {
    if (!is_name_byte(s.ptr[i])) return false;
  }
  return !is_keyword(s);
}

bool is_node_path(mem::Bytes s) {
  uint64_t start = 0;
  for (uint64_t p = 0; p <= s.len; p++) {
    if (p < s.len && s.ptr[p] != '.') continue;
    if (!is_node_name(mem::Bytes{s.ptr + start, p - start})) return false;
    start = p + 1;
  }
  return true;
}

void validate_tree(const Schema* schema, TreeFile* t, NodeId root_id, uint64_t longest_text, bool type_indexes,
                   uint64_t type_names, const uint8_t* modes, TreeStreamError* error) {
  NodeTextLexer lexer{};
  uint64_t count = t->node_count;
  if (longest_text != 0 && !lexer_init(&lexer, longest_text)) set_stream_error(error, E::OutOfMemory, 0, 0);
  if (error->code == 0) {
    TreeNode root = find_node_by_id(t, root_id);
    if (root == kNoTreeNode || t->kind[root] != static_cast<uint8_t>(K::FILE)) {
      set_stream_error(error, E::BadRoot, root_id, 0);
    } else {
      t->root = root;
    }
  }
  // Node checks, every node before any kind rule.
  for (uint64_t i = 0; i < count && error->code == 0; i++) {
    TreeNode n = static_cast<TreeNode>(i);
    uint32_t kind = t->kind[n];
    NodeId id = t->id[n];
    uint32_t f = t->flags[n] & 0xFF;
    bool bad_flags = (f & ~uint32_t{schema->flag_mask[kind]}) != 0;
    for (uint32_t b = 0; f != 0 && b < kFlagsPerKind; b++) {
      if ((f & (1u << b)) != 0 && (schema->excludes[kind * kFlagsPerKind + b] & f) != 0) bad_flags = true;
    }
    if (bad_flags) {
      set_node_error(error, E::BadFlagsForKind, id, kind, 0, 0);
      break;
    }
    if ((t->flags[n] & kFlagTypeIndex) != 0 && (!type_indexes || type_names <= 1)) {
      set_stream_error(error, E::TypeIndex, id, 0);
      break;
    }
    if (t->flags[n] != f) t->flags[n] = f;
    if (!check_node_text(schema, &lexer, kind, tree_node_text(t, n))) {
      set_node_error(error, E::BadText, id, kind, 0, 0);
      break;
    }
    if (t->comment_line_count[n] != 0) {
      NodeCategory c = schema->category[kind];
      if (c != NodeCategory::Stmt && c != NodeCategory::Decl && kind != static_cast<uint32_t>(K::ARM)) {
        set_node_error(error, E::BadComment, id, kind, 0, 0);
        break;
      }
      for (uint32_t j = 0; j < t->comment_line_count[n]; j++) {
        if (!is_printable_text(tree_comment_text(t, t->first_comment_line[n] + j))) {
          set_stream_error(error, E::BadComment, id, 0);
          break;
        }
      }
      if (error->code != 0) break;
    }
    uint64_t w = t->first_slot_word[n];
    for (uint32_t s = 0; s < schema->slot_count[kind] && error->code == 0; s++) {
      uint32_t si = slot_index(kind, s);
      uint32_t slot_n = t->slot_words[w];
      SlotArity arity = schema->arity[si];
      if ((arity == SlotArity::One && slot_n != 1) || (arity == SlotArity::Opt && slot_n > 1) ||
          slot_n < slot_minimum(kind, s)) {
        set_node_error(error, E::SlotCount, id, kind, s, 0);
        break;
      }
      uint32_t limit = 1;
      if (schema->takes_modes[si]) {
        K k = static_cast<K>(kind);
        limit = k == K::CALL || k == K::EXAMPLE || k == K::EXFAIL ? 4 : 3;
      }
      for (uint32_t j = 0; j < slot_n; j++) {
        uint64_t word = w + 1 + j;
        TreeNode child = find_node_by_id(t, t->slot_words[word]);
        if (child == kNoTreeNode) {
          set_node_error(error, E::MissingChild, id, kind, s, 0);
          break;
        }
        if ((schema->allowed[si] & (uint64_t{1} << t->kind[child])) == 0) {
          set_node_error(error, E::SlotKind, id, kind, s, t->kind[child]);
          break;
        }
        uint32_t m = modes[word];
        if (m >= limit) {
          set_node_error(error, E::SlotMode, id, kind, s, 0);
          break;
        }
        t->slot_words[word] = child | (m << kChildModeShift);
      }
      if (error->code != 0) break;
      for (uint32_t j = 0; j + 1 < slot_n; j++) {
        if (modes[w + 1 + j] == 3) {
          set_node_error(error, E::SpreadNotLast, id, kind, s, 0);
          break;
        }
      }
      w += 1 + uint64_t{slot_n};
    }
  }
  for (uint64_t i = 0; i < count && error->code == 0; i++) {
    TreeNode n = static_cast<TreeNode>(i);
    if (breaks_kind_rule(t, n)) set_node_error(error, E::KindRule, t->id[n], t->kind[n], 0, 0);
  }
  if (error->code == 0 && !shape_is_sound(schema, t)) {
    // Something is wrong with the shape: the breadth-first pass finds the
    // fault it reports first.
    for (uint64_t i = 0; i < count; i++) t->parent[i] = kNoTreeNode;
    check_shape(schema, t, error);
  }
  if (lexer.arena.base != nullptr) mem::release(&lexer.arena);
}

}  // namespace tree
