#include "tree/builder.h"

#include <cstring>

#include "front/node_walk.h"
#include "tree/parse_map.h"
#include "tree/schema.h"

namespace tree {

namespace {

using front::NodeKind;
using front::TokenIndex;

struct Builder {
  const front::SourceFile* file;
  const front::ParseTree* pt;
  front::NodeArrays arrays;
  Schema schema;
  TreeFile t;
  mem::Arena scratch;
  uint32_t* first_token;
  uint32_t* end_token;
  TreeNode* takers;
  uint64_t taker_count;
  uint32_t* token_map;
  uint64_t token_map_len;
  uint32_t* line_starts;
  uint64_t line_count;
  uint64_t line_capacity;
  // The answer of the last line_of_offset.
  uint64_t last_line;
  uint32_t* asm_start;
  uint32_t* asm_end;
  uint64_t asm_count;
  uint64_t asm_capacity;
  TreeNode* comment_owner;
  NodeId next_id;
  TreeNode last_declaration;
  bool overflow;
  bool no_taker;
};

uint32_t tok_start(const Builder* b, TokenIndex t) { return b->file->tokens.starts[t]; }
uint32_t tok_end(const Builder* b, TokenIndex t) { return b->file->tokens.ends[t]; }

bool takes_comments(const Builder* b, uint32_t kind) {
  if (kind == static_cast<uint32_t>(NodeKind::BLOCK)) return false;
  NodeCategory c = b->schema.category[kind];
  return c == NodeCategory::Stmt || c == NodeCategory::Decl || kind == static_cast<uint32_t>(NodeKind::ARM);
}

// Appends a node with `reserve` zeroed slot words and its kind's zeroed
// positions; kNoTreeNode (overflow set) when an array is full.
TreeNode tree_add_node(Builder* b, uint32_t kind, NodeId id, uint64_t reserve) {
  TreeFile* t = &b->t;
  uint64_t positions = kind_position_count(kind);
  if (t->node_count >= t->node_capacity || t->slot_words_used + reserve > t->slot_word_capacity ||
      t->position_words_used + 2 * positions > t->position_word_capacity || b->taker_count >= t->node_capacity) {
    b->overflow = true;
    return kNoTreeNode;
  }
  // Every array comes zeroed from a fresh arena (the TreeFile's and the
  // scratch arena): the zero fields (flags, text, comments, first and end
  // token, the reserved slot and position words) are not stored, so arrays
  // that stay mostly zero keep most of their pages untouched.
  TreeNode n = static_cast<TreeNode>(t->node_count++);
  t->id[n] = id;
  t->kind[n] = static_cast<uint8_t>(kind);
  t->first_slot_word[n] = static_cast<uint32_t>(t->slot_words_used);
  t->slot_words_used += reserve;
  t->position_count[n] = static_cast<uint8_t>(positions);
  t->first_position_word[n] = static_cast<uint32_t>(t->position_words_used);
  t->position_words_used += 2 * positions;
  if (takes_comments(b, kind) && !b->no_taker) b->takers[b->taker_count++] = n;
  b->no_taker = false;
  return n;
}

NodeId tree_new_id(Builder* b) { return b->next_id++; }

// Appends bytes to the text area; false (overflow set) when it is full.
bool append_text(Builder* b, const uint8_t* p, uint64_t n) {
  TreeFile* t = &b->t;
  if (t->text_used + n > t->text_capacity) {
    b->overflow = true;
    return false;
  }
  if (n != 0) std::memcpy(t->text + t->text_used, p, n);
  t->text_used += n;
  return true;
}

void tree_set_token_text(Builder* b, TreeNode n, TokenIndex tok) {
  uint64_t at = b->t.text_used;
  uint32_t s = tok_start(b, tok);
  if (!append_text(b, b->file->text.ptr + s, tok_end(b, tok) - s)) return;
  b->t.text_offset[n] = static_cast<uint32_t>(at);
  b->t.text_length[n] = static_cast<uint32_t>(b->t.text_used - at);
}

// Tokens first..last joined without the bytes between them.
void tree_set_path_text(Builder* b, TreeNode n, TokenIndex first, TokenIndex last) {
  uint64_t at = b->t.text_used;
  for (TokenIndex k = first; k <= last; k++) {
    uint32_t s = tok_start(b, k);
    if (!append_text(b, b->file->text.ptr + s, tok_end(b, k) - s)) return;
  }
  b->t.text_offset[n] = static_cast<uint32_t>(at);
  b->t.text_length[n] = static_cast<uint32_t>(b->t.text_used - at);
}

// The index of the last line start not above offset x. Lookups come in
// source order, or in reverse while spans are computed: the line of the
// previous lookup and its neighbours are tried before the binary search.
uint64_t line_of_offset(Builder* b, uint64_t x) {
  uint64_t near = b->last_line;
  for (uint64_t l = near > 0 ? near - 1 : 0; l <= near + 1 && l < b->line_count; l++) {
    if (b->line_starts[l] <= x && (l + 1 == b->line_count || b->line_starts[l + 1] > x)) {
      b->last_line = l;
      return l;
    }
  }
  uint64_t lo = 0, hi = b->line_count;
  while (hi - lo > 1) {
    uint64_t mid = (lo + hi) / 2;
    if (b->line_starts[mid] > x) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  b->last_line = lo;
  return lo;
}

void tree_record_position(Builder* b, TreeNode n, uint32_t p, TokenIndex tok) {
  TreeFile* t = &b->t;
  if (p >= t->position_count[n]) return;
  uint32_t x = tok_start(b, tok);
  uint64_t line = line_of_offset(b, x);
  t->position_words[t->first_position_word[n] + 2 * p] = static_cast<uint32_t>(line + 1);
  t->position_words[t->first_position_word[n] + 2 * p + 1] = x - b->line_starts[line] + 1;
  if (b->token_map[tok] == 0) b->token_map[tok] = t->id[n];
  if (b->end_token[n] < tok + 1) b->end_token[n] = tok + 1;
}

// A node without slots for one token: its text (when the kind has a
// payload), position 0 and first token.
TreeNode make_leaf(Builder* b, NodeId id, uint32_t kind, TokenIndex tok) {
  TreeNode n = tree_add_node(b, kind, id, 0);
  if (n == kNoTreeNode) return n;
  if (b->schema.payload[kind] != NodePayload::None) tree_set_token_text(b, n, tok);
  tree_record_position(b, n, 0, tok);
  b->first_token[n] = tok;
  return n;
}

TreeNode make_name_node(Builder* b, TokenIndex tok) {
  return make_leaf(b, tree_new_id(b), static_cast<uint32_t>(NodeKind::NAME), tok);
}

uint32_t operand_word(const Builder* b, front::NodeIndex p, const FillSlot& s) { return fill_operand(b->arrays, p, s); }

uint32_t list_length(const Builder* b, uint32_t list) { return list == 0 ? 0 : b->pt->words[list]; }

// How many children a slot gets.
uint32_t fill_count(const Builder* b, front::NodeIndex p, const FillSlot& s) {
  return fill_count_of(b->arrays, s.fill, operand_word(b, p, s));
}

TreeNode convert_node(Builder* b, front::NodeIndex p);

// Converts the children of one slot and writes the slot's count and child
// words at *w.
void fill_slot(Builder* b, front::NodeIndex p, const FillSlot& s, uint32_t count, uint64_t* w) {
  uint32_t word = operand_word(b, p, s);
  uint64_t at = *w;
  b->t.slot_words[at] = count;
  *w = at + 1 + count;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t child = 0;
    switch (s.fill) {
      case SlotFill::None:
        break;
      case SlotFill::One:
      case SlotFill::Opt:
        child = convert_node(b, word);
        break;
      case SlotFill::List:
        child = convert_node(b, b->pt->words[word + 1 + i]);
        break;
      case SlotFill::ListModes: {
        uint32_t item = b->pt->words[word + 1 + i];
        child = convert_node(b, front::arg_node(item)) | (item & ~kChildIndexMask);
        break;
      }
      case SlotFill::NameList:
        child = make_name_node(b, b->pt->words[word + 1 + i]);
        break;
      case SlotFill::OptName:
        child = make_name_node(b, word);
        break;
      case SlotFill::OptStr:
        child = make_leaf(b, tree_new_id(b), static_cast<uint32_t>(NodeKind::STR), word);
        break;
    }
    if (b->overflow) return;
    b->t.slot_words[at + 1 + i] = child;
  }
}

// The first token of the node made for the first child of slot s.
void tree_copy_first_token(Builder* b, TreeNode n, uint32_t s) {
  if (tree_slot_count(&b->t, n, s) == 0) return;
  b->first_token[n] = b->first_token[tree_slot_child(&b->t, n, s, 0)];
}

// The raw body between the "{" and "}" of an asm statement, trimmed; its
// byte range is kept so that "//" inside it is not taken for a comment.
void set_asm_text(Builder* b, TreeNode n, TokenIndex open, TokenIndex close) {
  uint32_t s = tok_end(b, open);
  uint32_t e = tok_start(b, close);
  if (b->asm_count < b->asm_capacity) {
    b->asm_start[b->asm_count] = s;
    b->asm_end[b->asm_count] = e;
    b->asm_count++;
  }
  mem::Bytes body = asm_body_text(b->file->text, s, e);
  uint64_t at = b->t.text_used;
  if (!append_text(b, body.ptr, body.len)) return;
  b->t.text_offset[n] = static_cast<uint32_t>(at);
  b->t.text_length[n] = static_cast<uint32_t>(body.len);
}

// Text, flags, positions and first token of a node made from parse node p
// whose slots are filled, as node_details gives them.
void set_node_details(Builder* b, TreeNode n, front::NodeIndex p, NodeKind kind) {
  uint32_t k = static_cast<uint32_t>(kind);
  NodeDetails d = node_details(b->arrays, b->pt, p, kind, b->schema.payload[k] != NodePayload::None,
                               kind_position_count(k));
  switch (d.text) {
    case TextForm::None:
      break;
    case TextForm::Token:
      tree_set_token_text(b, n, d.text_first);
      break;
    case TextForm::Path:
      tree_set_path_text(b, n, d.text_first, d.text_last);
      break;
    case TextForm::Asm:
      set_asm_text(b, n, d.text_first, d.text_last);
      break;
  }
  for (uint32_t i = 0; i < d.position_count; i++) tree_record_position(b, n, i, d.position[i]);
  if (d.has_flags != 0) b->t.flags[n] = static_cast<uint8_t>(d.flags);
  switch (d.first) {
    case FirstFrom::Token:
      b->first_token[n] = d.first_token;
      break;
    case FirstFrom::FirstChild:
      tree_copy_first_token(b, n, 0);
      break;
    case FirstFrom::Unset:
      break;
  }
}

// The tree node of parse node p and all below it; the node's index.
TreeNode convert_node(Builder* b, front::NodeIndex p) {
  if (b->overflow) return 0;
  NodeKind kind = b->arrays.kinds[p];
  uint32_t k = static_cast<uint32_t>(kind);
  if (p == 0 || p >= b->arrays.node_count || k == 0 || k > kSchemaKinds || kind == NodeKind::FILE ||
      kind == NodeKind::NAME) {
    // A shape no clean parse makes: the tree cannot be built.
    b->overflow = true;
    return 0;
  }
  if (is_leaf_kind(kind)) {
    TreeNode n = make_leaf(b, p, k, b->arrays.a[p]);
    return n == kNoTreeNode ? 0 : n;
  }
  const FillRow& row = kFillRows[k];
  uint32_t counts[kSlotsPerKind] = {};
  uint64_t reserve = 0;
  for (uint32_t i = 0; i < row.count; i++) {
    counts[i] = fill_count(b, p, row.slots[i]);
    reserve += 1 + uint64_t{counts[i]};
  }
  TreeNode n = tree_add_node(b, k, p, reserve);
  if (n == kNoTreeNode) return 0;
  uint64_t w = b->t.first_slot_word[n];
  for (uint32_t i = 0; i < row.count; i++) {
    if ((kind == NodeKind::IF || kind == NodeKind::WHEN) && i == 2 && counts[i] != 0) {
      // An elif or else-when branch takes no comments: they go to the
      // statement that opens the chain.
      NodeKind e = b->arrays.kinds[operand_word(b, p, row.slots[i])];
      if (e == NodeKind::IF || e == NodeKind::WHEN) b->no_taker = true;
    }
    fill_slot(b, p, row.slots[i], counts[i], &w);
    if (b->overflow) return 0;
  }
  set_node_details(b, n, p, kind);
  return n;
}

void build_line_starts(Builder* b) {
  mem::Bytes text = b->file->text;
  b->line_starts[0] = 0;
  b->line_count = 1;
  for (uint64_t k = 0; k < text.len; k++) {
    if (text.ptr[k] == '\n' && b->line_count < b->line_capacity) {
      b->line_starts[b->line_count++] = static_cast<uint32_t>(k + 1);
    }
  }
}

// Spans, children before parents (every child has a higher index).
void compute_spans(Builder* b) {
  TreeFile* t = &b->t;
  for (uint64_t i = t->node_count; i-- > 0;) {
    TreeNode n = static_cast<TreeNode>(i);
    uint32_t kind = t->kind[n];
    uint32_t cand_line = 0, cand_col = 0;
    uint64_t w = t->first_slot_word[n];
    for (uint32_t s = 0; s < b->schema.slot_count[kind]; s++) {
      uint32_t count = t->slot_words[w];
      for (uint32_t j = 0; j < count; j++) {
        TreeNode c = t->slot_words[w + 1 + j] & kChildIndexMask;
        if (b->end_token[c] > b->end_token[n]) b->end_token[n] = b->end_token[c];
        if (cand_line == 0 && t->start_line[c] != 0) {
          cand_line = t->start_line[c];
          cand_col = t->start_column[c];
        }
      }
      w += 1 + uint64_t{count};
    }
    uint32_t own = kind == static_cast<uint32_t>(NodeKind::ATTR) ? 1 : 0;
    if (tree_position_line(t, n, own) != 0) {
      t->start_line[n] = tree_position_line(t, n, own);
      t->start_column[n] = tree_position_column(t, n, own);
    } else {
      t->start_line[n] = cand_line;
      t->start_column[n] = cand_col;
    }
    if (b->end_token[n] != 0) {
      uint32_t x = tok_end(b, b->end_token[n] - 1);
      uint64_t line = line_of_offset(b, x);
      t->end_line[n] = static_cast<uint32_t>(line + 1);
      t->end_column[n] = x - b->line_starts[line] + 1;
    } else {
      t->end_line[n] = 0;
      t->end_column[n] = 0;
    }
  }
}

bool in_asm_range(const Builder* b, uint64_t j) {
  for (uint64_t i = 0; i < b->asm_count; i++) {
    if (j >= b->asm_start[i] && j < b->asm_end[i]) return true;
  }
  return false;
}

// The number of takers whose first token is below x.
uint64_t find_taker(const Builder* b, TokenIndex x) {
  uint64_t lo = 0, hi = b->taker_count;
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (b->first_token[b->takers[mid]] < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void add_comment_line(Builder* b, TreeNode owner, uint64_t j, uint64_t k) {
  TreeFile* t = &b->t;
  const uint8_t* text = b->file->text.ptr;
  if (k > j && text[k - 1] == '\r') k--;
  if (t->comment_lines_used >= t->comment_line_capacity) {
    b->overflow = true;
    return;
  }
  uint64_t at = t->text_used;
  if (!append_text(b, text + j, k - j)) return;
  uint64_t i = t->comment_lines_used++;
  t->comment_offset[i] = static_cast<uint32_t>(at);
  t->comment_length[i] = static_cast<uint32_t>(k - j);
  b->comment_owner[i] = owner;
}

bool is_field_holder(uint32_t kind) {
  return kind == static_cast<uint32_t>(NodeKind::D_REC) || kind == static_cast<uint32_t>(NodeKind::D_UNION) ||
         kind == static_cast<uint32_t>(NodeKind::D_ENUM);
}

// The owner of the comment [j, k) that stands before token i.
void attach_comment(Builder* b, uint64_t j, uint64_t k, TokenIndex i) {
  const uint8_t* text = b->file->text.ptr;
  bool own_line = i == 0;
  if (i > 0) {
    for (uint64_t x = tok_end(b, i - 1); x < j; x++) own_line = own_line || text[x] == '\n';
  }
  bool before_close = b->file->tokens.kinds[i] == front::TokenKind::RBrace;
  uint64_t m = find_taker(b, i);
  TreeNode owner = kNoTreeNode;
  if (own_line && !before_close) {
    // Fields and variants take no comments: one inside the braces of a
    // record, union or enum stays with that declaration.
    if (m > 0) {
      TreeNode prev = b->takers[m - 1];
      if (is_field_holder(b->t.kind[prev]) && b->end_token[prev] > i) owner = prev;
    }
    if (owner == kNoTreeNode) {
      if (m < b->taker_count) {
        owner = b->takers[m];
      } else {
        owner = b->last_declaration;
      }
    }
  } else if (i > 0 && b->taker_count != 0 && m > 0) {
    owner = b->takers[m - 1];
  } else if (m < b->taker_count) {
    owner = b->takers[m];
  }
  if (owner == kNoTreeNode) return;
  add_comment_line(b, owner, j, k);
}

void scan_comments(Builder* b) {
  const front::TokenList* tl = &b->file->tokens;
  const uint8_t* text = b->file->text.ptr;
  uint64_t len = b->file->text.len;
  for (uint64_t i = 0; i < tl->count && !b->overflow; i++) {
    uint64_t from = i == 0 ? 0 : tl->ends[i - 1];
    uint64_t to = tl->starts[i];
    uint64_t j = from;
    while (j + 1 < to) {
      if (text[j] != '/' || text[j + 1] != '/') {
        j++;
        continue;
      }
      uint64_t k = j;
      while (k < len && text[k] != '\n') k++;
      if (!in_asm_range(b, j)) attach_comment(b, j, k, static_cast<TokenIndex>(i));
      j = k;
    }
  }
}

// Orders the comment lines by owner (stable) and gives every owner its run:
// a merge sort of the lines alone, then one sweep over them, so the cost
// follows the number of lines (few in most files).
void group_comments(Builder* b) {
  TreeFile* t = &b->t;
  uint64_t lines = t->comment_lines_used;
  if (lines == 0) return;
  // Line numbers in owner order, the merge sort's second array and the
  // copies the reordering reads, in a region of their own.
  mem::Arena sort{};
  if (!mem::arena_init(&sort, 16 * lines + 64)) {
    b->overflow = true;
    return;
  }
  mem::MutBytes order_bytes = mem::alloc(&sort, 4 * lines, 4);
  mem::MutBytes spare_bytes = mem::alloc(&sort, 4 * lines, 4);
  mem::MutBytes off_bytes = mem::alloc(&sort, 4 * lines, 4);
  mem::MutBytes len_bytes = mem::alloc(&sort, 4 * lines, 4);
  uint32_t* order = reinterpret_cast<uint32_t*>(order_bytes.ptr);
  uint32_t* spare = reinterpret_cast<uint32_t*>(spare_bytes.ptr);
  uint32_t* offsets = reinterpret_cast<uint32_t*>(off_bytes.ptr);
  uint32_t* lengths = reinterpret_cast<uint32_t*>(len_bytes.ptr);
  const TreeNode* owner = b->comment_owner;
  for (uint64_t i = 0; i < lines; i++) {
    order[i] = static_cast<uint32_t>(i);
    offsets[i] = t->comment_offset[i];
    lengths[i] = t->comment_length[i];
  }
  // Bottom-up merge sort by owner; on equal owners the left run wins, so
  // source order holds within one owner.
  for (uint64_t width = 1; width < lines; width *= 2) {
    for (uint64_t lo = 0; lo < lines; lo += 2 * width) {
      uint64_t mid = lo + width < lines ? lo + width : lines;
      uint64_t hi = lo + 2 * width < lines ? lo + 2 * width : lines;
      uint64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) spare[k++] = owner[order[j]] < owner[order[i]] ? order[j++] : order[i++];
      while (i < mid) spare[k++] = order[i++];
      while (j < hi) spare[k++] = order[j++];
    }
    for (uint64_t i = 0; i < lines; i++) order[i] = spare[i];
  }
  for (uint64_t i = 0; i < lines; i++) {
    t->comment_offset[i] = offsets[order[i]];
    t->comment_length[i] = lengths[order[i]];
  }
  // Each owner's run of lines, in one sweep over the sorted lines: only
  // owners get their fields stored, so the pages of nodes without comments
  // stay untouched.
  for (uint64_t k = 0; k < lines;) {
    TreeNode n = owner[order[k]];
    uint64_t run = k;
    while (k < lines && owner[order[k]] == n) k++;
    t->first_comment_line[n] = static_cast<uint32_t>(run);
    t->comment_line_count[n] = static_cast<uint32_t>(k - run);
  }
  mem::release(&sort);
}

template <typename T>
T* take_array(mem::Arena* a, uint64_t n, bool* ok) {
  mem::MutBytes m = mem::alloc(a, n * sizeof(T), alignof(T));
  if (m.ptr == nullptr) *ok = false;
  return reinterpret_cast<T*>(m.ptr);
}

// One build with room for e nodes into b->t (the token map zeroed on
// entry); false, with the TreeFile and the scratch released, when a
// capacity ran out.
bool build_attempt(Builder* b, uint64_t e, mem::MutBytes map) {
  b->t = TreeFile{};
  b->scratch = mem::Arena{};
  b->taker_count = 0;
  b->asm_count = 0;
  b->last_line = 0;
  b->overflow = false;
  b->no_taker = false;
  uint64_t t = b->file->text.len;
  uint64_t comment_lines = t / 2 + 8;
  bool ok = tree_file_init(&b->t, e, 5 * e + 16, 6 * e + 16, 2 * t + 64, comment_lines);
  uint64_t asm_cap = e / 8 + 64;
  ok = ok && mem::arena_init(&b->scratch, 12 * e + 4 * t + 8 * comment_lines + 4128);
  if (ok) {
    b->first_token = take_array<uint32_t>(&b->scratch, e, &ok);
    b->end_token = take_array<uint32_t>(&b->scratch, e, &ok);
    b->takers = take_array<TreeNode>(&b->scratch, e, &ok);
    b->line_capacity = t + 2;
    b->line_starts = take_array<uint32_t>(&b->scratch, t + 2, &ok);
    b->asm_capacity = asm_cap;
    b->asm_start = take_array<uint32_t>(&b->scratch, asm_cap, &ok);
    b->asm_end = take_array<uint32_t>(&b->scratch, asm_cap, &ok);
    b->comment_owner = take_array<TreeNode>(&b->scratch, comment_lines, &ok);
  }
  if (ok) {
    b->token_map = reinterpret_cast<uint32_t*>(map.ptr);
    b->token_map_len = map.len / 4;
    b->next_id = static_cast<NodeId>(b->pt->node_count + 1);
    b->last_declaration = kNoTreeNode;
    build_line_starts(b);
    uint32_t decls = list_length(b, b->pt->root);
    TreeNode root = tree_add_node(b, static_cast<uint32_t>(NodeKind::FILE), static_cast<NodeId>(b->pt->node_count),
                                  1 + uint64_t{decls});
    if (root != kNoTreeNode) {
      b->t.root = root;
      b->t.slot_words[b->t.first_slot_word[root]] = decls;
      for (uint32_t i = 0; i < decls && !b->overflow; i++) {
        TreeNode d = convert_node(b, b->pt->words[b->pt->root + 1 + i]);
        b->t.slot_words[b->t.first_slot_word[root] + 1 + i] = d;
        b->last_declaration = d;
      }
    }
    if (!b->overflow) {
      compute_spans(b);
      scan_comments(b);
      group_comments(b);
    }
    ok = !b->overflow;
  }
  if (b->scratch.base != nullptr) mem::release(&b->scratch);
  if (!ok) tree_file_free(&b->t);
  return ok;
}

// The tree nodes a clean parse gives, FILE aside: one per parse node and
// one per name or message token its slots hold.
uint64_t close_node_bound(const Builder* b) {
  uint64_t nodes = 1;
  for (front::NodeIndex p = 1; p < b->arrays.node_count; p++) {
    nodes++;
    uint32_t k = static_cast<uint32_t>(b->arrays.kinds[p]);
    if (k == 0 || k > kSchemaKinds) continue;
    const FillRow& row = kFillRows[k];
    for (uint32_t i = 0; i < row.count; i++) {
      SlotFill f = row.slots[i].fill;
      if (f == SlotFill::NameList || f == SlotFill::OptName || f == SlotFill::OptStr) {
        nodes += fill_count(b, p, row.slots[i]);
      }
    }
  }
  return nodes;
}

}  // namespace

SlotFill slot_fill(uint32_t kind, uint32_t slot) {
  if (kind >= front::kNodeKindCount || slot >= kFillRows[kind].count) return SlotFill::None;
  return kFillRows[kind].slots[slot].fill;
}

bool tree_build_file(const front::LoadState* st, front::FileIndex file, TreeFile* out, mem::Arena* map_arena,
                     mem::U32s* token_map) {
  *out = TreeFile{};
  out->root = kNoTreeNode;
  *token_map = mem::U32s{nullptr, 0};
  // The builder state (with its Schema, some 8 KiB) lives on the stack.
  Builder state{};
  Builder* b = &state;
  b->file = front::file_at(st, file);
  b->pt = &b->file->tree;
  b->arrays = front::node_arrays(b->pt);
  schema_load(&b->schema);
  uint64_t tokens = b->file->tokens.count;
  mem::MutBytes map = mem::alloc(map_arena, 4 * (tokens + 1), 4);
  if (map.ptr == nullptr) return false;
  // Every parse node and every list word can become at most one tree node
  // (list words of names become NAME nodes); 16 covers the FILE node. The
  // count of the parse nodes and name tokens is a closer bound for the
  // trees of clean parses; should it not hold, the build is made again with
  // the general one.
  uint64_t e = b->pt->node_count + b->pt->words_used + 16;
  uint64_t close = close_node_bound(b) + 16;
  bool ok = false;
  if (close < e) {
    ok = build_attempt(b, close, map);
    if (!ok) mem::fill(map, 0);
  }
  if (!ok) ok = build_attempt(b, e, map);
  if (ok) {
    *out = b->t;
    *token_map = mem::U32s{b->token_map, b->token_map_len};
  }
  return ok;
}

}  // namespace tree
