#include "tree/parse_records.h"

#include <cstring>

#include "front/node_walk.h"
#include "tree/parse_map.h"
#include "tree/record_encode.h"
#include "tree/stream_reader.h"

namespace tree {

namespace {

using front::NodeIndex;
using front::NodeKind;
using front::TokenIndex;

// What the walk needs of a kind, looked up once per node.
struct KindFacts {
  uint8_t payload;
  uint8_t positions;
  uint8_t takes_comments;
};

// A statement, declaration or arm in creation order, with the first token
// that places comments before or after it.
struct Taker {
  TokenIndex first_token;
  NodeIndex node;
};

// The byte range of an asm body, where "//" is no comment.
struct AsmBody {
  uint32_t from;
  uint32_t to;
};

inline constexpr uint64_t kNoTaker = ~uint64_t{0};

struct Walker {
  const front::SourceFile* file;
  const front::ParseTree* pt;
  front::NodeArrays arrays;
  const uint32_t* starts;
  const uint32_t* ends;
  uint32_t* spans;
  uint32_t* token_map;
  KindFacts facts[kKindEntries];
  mem::Buffer takers;      // Taker
  mem::Buffer asm_bodies;  // AsmBody
  mem::Buffer* made_tokens;
  mem::Buffer* made_ids;
  // Tree nodes, FILE included; bytes of their texts; slot and position
  // words the builder would reserve for them; the longest node record
  // without its comment.
  uint64_t nodes;
  uint64_t text_bytes;
  uint64_t slot_words;
  uint64_t position_words;
  uint64_t largest;
  NodeId next_id;
  bool no_taker;
  // The walk stops at the first of these.
  bool needs_model;
  bool out_of_memory;
};

bool stopped(const Walker* w) { return w->needs_model || w->out_of_memory; }

uint64_t token_length(const Walker* w, TokenIndex t) { return uint64_t{w->ends[t]} - w->starts[t]; }

// The length of a node's text.
inline uint64_t text_length(const front::SourceFile* f, const NodeDetails& d) {
  switch (d.text) {
    case TextForm::None:
      return 0;
    case TextForm::Token:
      return uint64_t{f->tokens.ends[d.text_first]} - f->tokens.starts[d.text_first];
    case TextForm::Path: {
      uint64_t n = 0;
      for (TokenIndex k = d.text_first; k <= d.text_last; k++) n += f->tokens.ends[k] - f->tokens.starts[k];
      return n;
    }
    case TextForm::Asm:
      return asm_body_text(f->text, f->tokens.ends[d.text_first], f->tokens.starts[d.text_last]).len;
  }
  return 0;
}

// Records a position at token `tok` for the node with id `id`: the token
// map keeps the first id recorded there, and the node's end rises past it.
void record_position(Walker* w, NodeId id, TokenIndex tok, uint32_t* end) {
  if (w->token_map[tok] == 0) w->token_map[tok] = id;
  if (*end < tok + 1) *end = tok + 1;
}

// Counts one tree node of kind k and what the builder reserves for it.
void count_node(Walker* w, uint32_t k, uint32_t depth) {
  w->nodes++;
  w->slot_words += kFillRows[k].count;
  w->position_words += 2 * uint64_t{w->facts[k].positions};
  if (depth > kMaxTreeDepth) w->needs_model = true;
}

// Appends a taker; kNoTaker when the node takes none. Every node made
// clears the mark of an elif branch, which only the next node sees.
uint64_t add_taker(Walker* w, uint32_t k, NodeIndex p) {
  uint64_t at = kNoTaker;
  if (w->facts[k].takes_comments != 0 && !w->no_taker) {
    at = w->takers.length;
    if (!mem::push(&w->takers, Taker{0, p})) w->out_of_memory = true;
  }
  w->no_taker = false;
  return at;
}

// A NAME or STR node made from token `tok`: its start and end (as in the
// span words) into *start and *end.
void walk_made_leaf(Walker* w, uint32_t kind, TokenIndex tok, uint32_t depth, uint32_t* start, uint32_t* end) {
  count_node(w, kind, depth);
  NodeId id = w->next_id++;
  uint32_t word = tok | (kind == static_cast<uint32_t>(NodeKind::STR) ? kMadeStr : 0);
  if (!mem::push(w->made_tokens, word)) w->out_of_memory = true;
  *start = 0;
  *end = 0;
  if (w->facts[kind].positions != 0) {
    record_position(w, id, tok, end);
    *start = tok + 1;
  }
  uint64_t text = w->facts[kind].payload != 0 ? token_length(w, tok) : 0;
  if (text > kMaxTextBytes) w->needs_model = true;
  w->text_bytes += text;
  uint64_t bytes = node_record_bytes(text, 0, 0);
  if (bytes > w->largest) w->largest = bytes;
}

// The start and end span words of a walked parse node.
uint32_t span_start(const Walker* w, NodeIndex c) { return w->spans[2 * uint64_t{c}] & ~kWalkedNode; }
uint32_t span_end(const Walker* w, NodeIndex c) { return w->spans[2 * uint64_t{c} + 1]; }

// Walks parse node p and everything below it in the order the builder
// converts them, and returns the node's first token.
TokenIndex walk_node(Walker* w, NodeIndex p, uint32_t depth) {
  if (stopped(w)) return 0;
  const front::NodeArrays& ar = w->arrays;
  if (p == 0 || p >= ar.node_count) {
    w->needs_model = true;
    return 0;
  }
  NodeKind kind = ar.kinds[p];
  uint32_t k = static_cast<uint32_t>(kind);
  // Shapes no clean parse makes, and a node reached twice, go to the
  // builder, which gives them its own treatment.
  if (k == 0 || k > kSchemaKinds || kind == NodeKind::FILE || kind == NodeKind::NAME ||
      (w->spans[2 * uint64_t{p}] & kWalkedNode) != 0) {
    w->needs_model = true;
    return 0;
  }
  count_node(w, k, depth);
  uint64_t taker = add_taker(w, k, p);
  // Start (a token + 1) and end of the span, from the children first.
  uint32_t start = 0;
  uint32_t end = 0;
  uint64_t children = 0;
  TokenIndex first_child_first = 0;
  const FillRow& row = kFillRows[k];
  for (uint32_t i = 0; i < row.count && !is_leaf_kind(kind); i++) {
    const FillSlot& s = row.slots[i];
    uint32_t word = fill_operand(ar, p, s);
    uint32_t count = fill_count_of(ar, s.fill, word);
    if ((kind == NodeKind::IF || kind == NodeKind::WHEN) && i == 2 && count != 0) {
      // An elif or else-when branch takes no comments: they go to the
      // statement that opens the chain.
      NodeKind e = ar.kinds[word];
      if (e == NodeKind::IF || e == NodeKind::WHEN) w->no_taker = true;
    }
    if (fill_makes_leaves(s.fill) && count != 0 && !mem::push(w->made_ids, MadeLeafIds{p, w->next_id})) {
      w->out_of_memory = true;
    }
    for (uint32_t j = 0; j < count; j++) {
      uint32_t child_start = 0, child_end = 0;
      TokenIndex child_first = 0;
      NodeIndex c = 0;
      bool made = false;
      switch (s.fill) {
        case SlotFill::None:
          break;
        case SlotFill::One:
        case SlotFill::Opt:
          c = word;
          break;
        case SlotFill::List:
          c = ar.words[word + 1 + j];
          break;
        case SlotFill::ListModes:
          c = front::arg_node(ar.words[word + 1 + j]);
          break;
        case SlotFill::NameList:
          made = true;
          child_first = ar.words[word + 1 + j];
          walk_made_leaf(w, static_cast<uint32_t>(NodeKind::NAME), child_first, depth + 1, &child_start, &child_end);
          break;
        case SlotFill::OptName:
          made = true;
          child_first = word;
          walk_made_leaf(w, static_cast<uint32_t>(NodeKind::NAME), word, depth + 1, &child_start, &child_end);
          break;
        case SlotFill::OptStr:
          made = true;
          child_first = word;
          walk_made_leaf(w, static_cast<uint32_t>(NodeKind::STR), word, depth + 1, &child_start, &child_end);
          break;
      }
      if (!made) {
        child_first = walk_node(w, c, depth + 1);
        if (stopped(w)) return 0;
        child_start = span_start(w, c);
        child_end = span_end(w, c);
      }
      if (i == 0 && j == 0) first_child_first = child_first;
      if (start == 0) start = child_start;
      if (child_end > end) end = child_end;
    }
    children += count;
  }
  if (stopped(w)) return 0;
  NodeDetails d = node_details(ar, w->pt, p, kind, w->facts[k].payload != 0, w->facts[k].positions);
  for (uint32_t i = 0; i < d.position_count; i++) record_position(w, p, d.position[i], &end);
  if (d.start_position < d.position_count) start = d.position[d.start_position] + 1;
  if (d.text == TextForm::Asm && !mem::push(&w->asm_bodies, AsmBody{w->ends[d.text_first], w->starts[d.text_last]})) {
    w->out_of_memory = true;
  }
  uint64_t text = text_length(w->file, d);
  if (text > kMaxTextBytes) w->needs_model = true;
  w->text_bytes += text;
  uint64_t bytes = node_record_bytes(text, 0, children);
  if (bytes > w->largest) w->largest = bytes;
  w->spans[2 * uint64_t{p}] = kWalkedNode | start;
  w->spans[2 * uint64_t{p} + 1] = end;
  TokenIndex first = 0;
  switch (d.first) {
    case FirstFrom::Token:
      first = d.first_token;
      break;
    case FirstFrom::FirstChild:
      first = first_child_first;
      break;
    case FirstFrom::Unset:
      break;
  }
  if (taker != kNoTaker) mem::at<Taker>(w->takers, taker)->first_token = first;
  return first;
}

// The number of takers whose first token is below x.
uint64_t find_taker(const Walker* w, TokenIndex x) {
  const Taker* t = mem::at<Taker>(w->takers, 0);
  uint64_t lo = 0, hi = w->takers.length;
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

bool is_field_holder(NodeKind kind) {
  return kind == NodeKind::D_REC || kind == NodeKind::D_UNION || kind == NodeKind::D_ENUM;
}

bool in_asm_body(const Walker* w, uint64_t j) {
  for (const AsmBody& b : mem::items<AsmBody>(w->asm_bodies)) {
    if (j >= b.from && j < b.to) return true;
  }
  return false;
}

inline constexpr NodeIndex kNoOwner = 0;

// The owner of the comment [j, k) that stands before token i, as the
// builder places it; kNoOwner when the comment is dropped.
NodeIndex comment_owner(const Walker* w, uint64_t j, TokenIndex i, NodeIndex last_declaration) {
  const uint8_t* text = w->file->text.ptr;
  bool own_line = i == 0;
  if (i > 0) own_line = std::memchr(text + w->ends[i - 1], '\n', j - w->ends[i - 1]) != nullptr;
  bool before_close = w->file->tokens.kinds[i] == front::TokenKind::RBrace;
  uint64_t m = find_taker(w, i);
  uint64_t count = w->takers.length;
  const Taker* takers = mem::at<Taker>(w->takers, 0);
  if (own_line && !before_close) {
    // Fields and variants take no comments: one inside the braces of a
    // record, union or enum stays with that declaration.
    if (m > 0) {
      NodeIndex prev = takers[m - 1].node;
      if (is_field_holder(w->arrays.kinds[prev]) && span_end(w, prev) > i) return prev;
    }
    return m < count ? takers[m].node : last_declaration;
  }
  if (i > 0 && count != 0 && m > 0) return takers[m - 1].node;
  return m < count ? takers[m].node : kNoOwner;
}

// The first token that starts after byte j (the token count when none).
uint64_t token_after(const Walker* w, uint64_t j) {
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

// Every "//" in a gap between tokens (outside asm bodies) starts a comment
// up to the end of its line: its lines go to their owners, in source order.
// The gaps are found from the slashes of the text rather than by reading
// every gap, since most programs have few comments.
bool scan_comments(const Walker* w, NodeIndex last_declaration, mem::Buffer* comments) {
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
      NodeIndex owner = comment_owner(w, j, static_cast<TokenIndex>(i), last_declaration);
      uint64_t line_end = k > j && text[k - 1] == '\r' ? k - 1 : k;
      OwnedComment c{owner, static_cast<uint32_t>(j), static_cast<uint32_t>(line_end - j)};
      if (owner != kNoOwner && !mem::push(comments, c)) return false;
    }
    // The scan goes on after the comment within its gap, else at the next
    // gap.
    from = k <= w->starts[i] ? k : w->ends[i];
  }
  return true;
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
  if (!mem::arena_init(&spare, sizeof(T) * b->length + 64)) return false;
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
void size_comments(const Schema* schema, WalkedFile* wf, const front::NodeArrays& ar, const front::ParseTree* pt,
                   uint64_t* comment_bytes, bool* needs_model) {
  uint64_t at = 0;
  const OwnedComment* lines = mem::at<OwnedComment>(wf->comments, 0);
  while (at < wf->comments.length) {
    NodeIndex owner = lines[at].owner;
    bool printable = true;
    uint64_t bytes = owner_comment_bytes(wf, &at, owner, &printable);
    if (bytes > kMaxTextBytes || !printable) *needs_model = true;
    *comment_bytes += bytes;
    uint32_t k = static_cast<uint32_t>(ar.kinds[owner]);
    NodeDetails d = node_details(ar, pt, owner, ar.kinds[owner], schema->payload[k] != NodePayload::None,
                                 kind_position_count(k));
    uint64_t record = node_record_bytes(text_length(wf->file, d), bytes, child_count(ar, owner, k));
    if (record > wf->largest_node_record) wf->largest_node_record = record;
  }
}

bool build_line_starts(const front::SourceFile* f, mem::Buffer* starts) {
  if (!mem::buffer_init<uint32_t>(starts, f->text.len / 32 + 16) || !mem::push(starts, uint32_t{0})) return false;
  const uint8_t* text = f->text.ptr;
  uint64_t len = f->text.len;
  for (uint64_t k = 0; k < len;) {
    const void* lf = std::memchr(text + k, '\n', len - k);
    if (lf == nullptr) break;
    k = static_cast<uint64_t>(static_cast<const uint8_t*>(lf) - text) + 1;
    if (!mem::push(starts, static_cast<uint32_t>(k))) return false;
  }
  return true;
}

void release_walk(WalkedFile* wf) {
  if (wf->span_region.base != nullptr) mem::release(&wf->span_region);
  mem::buffer_release(&wf->made_tokens);
  mem::buffer_release(&wf->made_ids);
  mem::buffer_release(&wf->comments);
  mem::buffer_release(&wf->line_starts);
  *wf = WalkedFile{};
}

// Line and column of byte offsets, for offsets that mostly come near the
// previous one: the search starts at the last line found and widens.
struct LineFinder {
  const uint32_t* starts;
  uint64_t count;
  uint64_t at;
};

uint64_t find_line_far(LineFinder* f, uint32_t x) {
  const uint32_t* s = f->starts;
  uint64_t lo = f->at, hi = f->at + 1;
  // Widen [lo, hi) until s[lo] <= x < s[hi] (hi = count: past the end).
  for (uint64_t step = 1; hi < f->count && s[hi] <= x; step *= 2) {
    lo = hi;
    hi = hi + step < f->count ? hi + step : f->count;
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
  f->at = lo;
  return lo;
}

// The line of offset x: most offsets are on the line of the one before.
inline uint64_t find_line(LineFinder* f, uint32_t x) {
  uint64_t at = f->at;
  if (f->starts[at] <= x && (at + 1 == f->count || f->starts[at + 1] > x)) return at;
  return find_line_far(f, x);
}

// Line and column of a span word pair: start at token start - 1, end after
// token end - 1; (0, 0) for none.
inline void span_of(const front::SourceFile* f, uint32_t start, uint32_t end, LineFinder* starts, LineFinder* ends,
             NodeHead* h) {
  h->start_line = h->start_column = h->end_line = h->end_column = 0;
  if (start != 0) {
    uint32_t x = f->tokens.starts[start - 1];
    uint64_t line = find_line(starts, x);
    h->start_line = static_cast<uint32_t>(line + 1);
    h->start_column = x - starts->starts[line] + 1;
  }
  if (end != 0) {
    uint32_t x = f->tokens.ends[end - 1];
    uint64_t line = find_line(ends, x);
    h->end_line = static_cast<uint32_t>(line + 1);
    h->end_column = x - ends->starts[line] + 1;
  }
}

void store_text(RecordCursor* c, const front::SourceFile* f, const NodeDetails& d, uint64_t length) {
  store_u32(c, static_cast<uint32_t>(length));
  switch (d.text) {
    case TextForm::None:
      break;
    case TextForm::Token:
      store_bytes(c, f->text.ptr + f->tokens.starts[d.text_first], length);
      break;
    case TextForm::Path:
      for (TokenIndex k = d.text_first; k <= d.text_last; k++) {
        store_bytes(c, f->text.ptr + f->tokens.starts[k], f->tokens.ends[k] - f->tokens.starts[k]);
      }
      break;
    case TextForm::Asm:
      store_bytes(c, asm_body_text(f->text, f->tokens.ends[d.text_first], f->tokens.starts[d.text_last]).ptr,
                  length);
      break;
  }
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
  Walker w{};
  w.file = f;
  w.pt = &f->tree;
  w.arrays = front::node_arrays(w.pt);
  w.starts = f->tokens.starts;
  w.ends = f->tokens.ends;
  w.made_tokens = &out->made_tokens;
  w.made_ids = &out->made_ids;
  for (uint32_t k = 1; k <= kSchemaKinds; k++) {
    NodeCategory c = schema.category[k];
    w.facts[k].payload = schema.payload[k] != NodePayload::None ? 1 : 0;
    w.facts[k].positions = kind_position_count(k);
    w.facts[k].takes_comments = k != static_cast<uint32_t>(NodeKind::BLOCK) &&
                                (c == NodeCategory::Stmt || c == NodeCategory::Decl ||
                                 k == static_cast<uint32_t>(NodeKind::ARM));
  }
  uint64_t n = w.arrays.node_count;
  uint64_t tokens = f->tokens.count;
  mem::MutBytes map = mem::alloc(map_arena, 4 * (tokens + 1), 4);
  bool ok = map.ptr != nullptr && mem::arena_init(&out->span_region, 8 * n + 64);
  mem::MutBytes spans{};
  if (ok) spans = mem::alloc(&out->span_region, 8 * n, 4);
  ok = ok && spans.ptr != nullptr && mem::buffer_init<Taker>(&w.takers, n / 4 + 16) &&
       mem::buffer_init<AsmBody>(&w.asm_bodies, 16) && mem::buffer_init<uint32_t>(&out->made_tokens, n / 16 + 16) &&
       mem::buffer_init<MadeLeafIds>(&out->made_ids, n / 32 + 16) &&
       mem::buffer_init<OwnedComment>(&out->comments, 64) && build_line_starts(f, &out->line_starts);
  // The builder's own comment takers are parse nodes only: nodes it makes
  // from tokens must never take comments, nor the FILE node.
  for (NodeKind k : {NodeKind::NAME, NodeKind::STR, NodeKind::FILE}) {
    if (w.facts[static_cast<uint32_t>(k)].takes_comments != 0) w.needs_model = true;
  }
  NodeIndex last_declaration = kNoOwner;
  if (ok) {
    w.spans = reinterpret_cast<uint32_t*>(spans.ptr);
    w.token_map = reinterpret_cast<uint32_t*>(map.ptr);
    out->spans = w.spans;
    // Ids: a parse node's is its index, FILE's the parse node count, and
    // the NAME and STR nodes count on from there in the order they are made.
    w.next_id = static_cast<NodeId>(n + 1);
    count_node(&w, static_cast<uint32_t>(NodeKind::FILE), 1);
    uint32_t decls = w.pt->root == 0 ? 0 : w.pt->words[w.pt->root];
    // FILE's one slot: its count word (its children are counted below with
    // every other node's).
    w.slot_words += 1;
    w.largest = node_record_bytes(0, 0, decls);
    for (uint32_t i = 0; i < decls && !stopped(&w); i++) {
      NodeIndex d = w.pt->words[w.pt->root + 1 + i];
      walk_node(&w, d, 2);
      if (stopped(&w)) break;
      if (out->file_start == 0) out->file_start = span_start(&w, d);
      if (span_end(&w, d) > out->file_end) out->file_end = span_end(&w, d);
      last_declaration = d;
    }
    ok = !w.out_of_memory;
  }
  // What the builder's arrays would hold must fit the room it gives them
  // (sized from the node count), or it fails where the walk would not; and
  // asm bodies past the room of its table are not kept there.
  uint64_t general = n + w.pt->words_used + 16;
  uint64_t room = w.nodes + 16 < general ? w.nodes + 16 : general;
  uint64_t text_len = f->text.len;
  if (ok && !w.needs_model) {
    w.slot_words += w.nodes - 1;
    if (w.nodes > kMaxFileNodes || w.slot_words > 5 * room + 16 || w.position_words > 6 * room + 16 ||
        w.asm_bodies.length > room / 8 + 64) {
      w.needs_model = true;
    }
  }
  uint64_t comment_bytes = 0;
  if (ok && !w.needs_model) {
    ok = scan_comments(&w, last_declaration, &out->comments) &&
         sort_buffer<OwnedComment>(&out->comments, [](const OwnedComment& c) { return c.owner; }) &&
         sort_buffer<MadeLeafIds>(&out->made_ids, [](const MadeLeafIds& m) { return m.node; });
  }
  if (ok && !w.needs_model) {
    uint64_t stored = w.text_bytes;
    for (const OwnedComment& c : mem::items<OwnedComment>(out->comments)) stored += c.length;
    if (stored > 2 * text_len + 64 || out->comments.length > text_len / 2 + 8) w.needs_model = true;
    out->largest_node_record = w.largest;
    size_comments(&schema, out, w.arrays, w.pt, &comment_bytes, &w.needs_model);
  }
  mem::buffer_release(&w.takers);
  mem::buffer_release(&w.asm_bodies);
  if (!ok || w.needs_model) {
    release_walk(out);
    if (map.ptr != nullptr) mem::reset(map_arena);
    return ok ? WalkResult::NeedsModel : WalkResult::OutOfMemory;
  }
  out->node_count = w.nodes;
  out->record_bytes = file_head_bytes(name) + kNodeRecordMinBytes * w.nodes + w.text_bytes + comment_bytes +
                      kChildEntryBytes * (w.nodes - 1);
  *token_map = mem::U32s{w.token_map, tokens + 1};
  return WalkResult::Walked;
}

bool write_walked_file(const Schema* schema, const WalkedFile* wf, mem::Bytes name, StreamOut* out) {
  const front::SourceFile* f = wf->file;
  const front::ParseTree* pt = &f->tree;
  front::NodeArrays ar = front::node_arrays(pt);
  uint64_t n = ar.node_count;
  uint8_t* at = stream_reserve(out, file_head_bytes(name));
  if (at == nullptr) return false;
  RecordCursor c{at};
  store_file_head(&c, name, static_cast<NodeId>(n), wf->node_count);
  stream_commit(out, c.p);
  LineFinder starts{mem::at<uint32_t>(wf->line_starts, 0), wf->line_starts.length, 0};
  LineFinder ends = starts;
  uint8_t payload[kKindEntries];
  uint8_t positions[kKindEntries];
  for (uint32_t k = 0; k < kKindEntries; k++) {
    payload[k] = schema->payload[k] != NodePayload::None ? 1 : 0;
    positions[k] = kind_position_count(k);
  }
  uint64_t comment_at = 0;
  uint64_t made_at = 0;
  const OwnedComment* comments = mem::at<OwnedComment>(wf->comments, 0);
  const MadeLeafIds* made = mem::at<MadeLeafIds>(wf->made_ids, 0);
  for (NodeIndex p = 1; p < n; p++) {
    uint32_t first_word = wf->spans[2 * uint64_t{p}];
    if ((first_word & kWalkedNode) == 0) continue;
    NodeKind kind = ar.kinds[p];
    uint32_t k = static_cast<uint32_t>(kind);
    NodeDetails d = node_details(ar, pt, p, kind, payload[k] != 0, positions[k]);
    uint64_t text = text_length(f, d);
    uint64_t comment_from = comment_at;
    uint64_t comment = 0;
    if (comment_at < wf->comments.length && comments[comment_at].owner == p) {
      comment = owner_comment_bytes(wf, &comment_at, p, nullptr);
    }
    const FillRow& row = kFillRows[k];
    uint32_t words[kSlotsPerKind];
    uint32_t counts[kSlotsPerKind];
    uint64_t children = 0;
    for (uint32_t s = 0; s < row.count; s++) {
      words[s] = fill_operand(ar, p, row.slots[s]);
      counts[s] = fill_count_of(ar, row.slots[s].fill, words[s]);
      children += counts[s];
    }
    at = stream_reserve(out, node_record_bytes(text, comment, children));
    if (at == nullptr) return false;
    c = RecordCursor{at};
    NodeHead h{p, k, d.has_flags != 0 ? d.flags : 0, 0, 0, 0, 0};
    span_of(f, first_word & ~kWalkedNode, wf->spans[2 * uint64_t{p} + 1], &starts, &ends, &h);
    store_node_head(&c, h);
    store_text(&c, f, d, text);
    store_u32(&c, static_cast<uint32_t>(comment));
    for (uint64_t i = comment_from; i < comment_at; i++) {
      store_comment_line(&c, mem::Bytes{f->text.ptr + comments[i].offset, comments[i].length}, i - comment_from);
    }
    store_u32(&c, static_cast<uint32_t>(children));
    for (uint32_t s = 0; s < row.count; s++) {
      uint32_t word = words[s];
      uint32_t count = counts[s];
      const uint32_t* items = ar.words + word + 1;
      switch (row.slots[s].fill) {
        case SlotFill::None:
          break;
        case SlotFill::One:
        case SlotFill::Opt:
          if (count != 0) store_child(&c, s, 0, word);
          break;
        case SlotFill::List:
          for (uint32_t j = 0; j < count; j++) store_child(&c, s, 0, items[j]);
          break;
        case SlotFill::ListModes:
          for (uint32_t j = 0; j < count; j++) store_child(&c, s, items[j] >> kChildModeShift, front::arg_node(items[j]));
          break;
        case SlotFill::NameList:
        case SlotFill::OptName:
        case SlotFill::OptStr: {
          if (count == 0) break;
          while (made[made_at].node < p) made_at++;
          for (uint32_t j = 0; j < count; j++) store_child(&c, s, 0, made[made_at].first + j);
          break;
        }
      }
    }
    stream_commit(out, c.p);
  }
  // The FILE node: its declarations in one slot.
  uint32_t decls = pt->root == 0 ? 0 : pt->words[pt->root];
  at = stream_reserve(out, node_record_bytes(0, 0, decls));
  if (at == nullptr) return false;
  c = RecordCursor{at};
  NodeHead h{static_cast<NodeId>(n), static_cast<uint32_t>(NodeKind::FILE), 0, 0, 0, 0, 0};
  span_of(f, wf->file_start, wf->file_end, &starts, &ends, &h);
  store_node_head(&c, h);
  store_u32(&c, 0);
  store_u32(&c, 0);
  store_u32(&c, decls);
  for (uint32_t i = 0; i < decls; i++) store_child(&c, 0, 0, pt->words[pt->root + 1 + i]);
  stream_commit(out, c.p);
  // The NAME and STR nodes, in the order they were made.
  NodeId id = static_cast<NodeId>(n + 1);
  for (uint32_t word : mem::items<uint32_t>(wf->made_tokens)) {
    TokenIndex tok = word & ~kMadeStr;
    uint32_t k = static_cast<uint32_t>((word & kMadeStr) != 0 ? NodeKind::STR : NodeKind::NAME);
    uint64_t text = payload[k] != 0 ? uint64_t{f->tokens.ends[tok]} - f->tokens.starts[tok] : 0;
    at = stream_reserve(out, node_record_bytes(text, 0, 0));
    if (at == nullptr) return false;
    c = RecordCursor{at};
    h = NodeHead{id++, k, 0, 0, 0, 0, 0};
    uint32_t start = positions[k] != 0 ? tok + 1 : 0;
    span_of(f, start, start, &starts, &ends, &h);
    store_node_head(&c, h);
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
