#include "tree/validator.h"

#include <array>
#include <cstring>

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
  if (s.len != 0) std::memcpy(l->copy, s.ptr, s.len);
  std::memset(l->copy + s.len, 0, 16);
  l->tokens.count = 0;
  if (!front::lex_arrays_fit(s.len, &l->tokens)) return false;
  front::ScanStop stop = front::scan_tokens(l->tables, l->copy, s.len, 0, 0, UINT64_MAX, &l->tokens);
  front::finish_tokens(s.len, stop.count, &l->tokens);
  return true;
}

constexpr bool is_name_start(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool is_name_byte(uint8_t c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Up to 8 bytes of a text as one word, the first byte lowest, 0 past the
// text (texts of different lengths may pack alike: compare lengths too).
uint64_t pack_short(mem::Bytes s) {
  uint64_t v = 0;
  for (uint64_t i = 0; i < s.len && i < 8; i++) v |= uint64_t{s.ptr[i]} << (8 * i);
  return v;
}

// The operator choices of each kind as packed words, so that an operator
// text is one comparison per choice instead of a scan of the choices line.
// A word is the packed bytes with the length in the top byte. Every choice
// of the schema is at most 3 bytes; a kind with one of more than 7 keeps its
// line (word_in_list).
struct OperatorTable {
  static constexpr uint32_t kMaxChoices = 24;
  uint8_t count[kKindEntries];
  uint8_t packed_ok[kKindEntries];
  uint64_t words[kKindEntries][kMaxChoices];
};

void operator_table_init(const Schema* schema, OperatorTable* ops) {
  *ops = OperatorTable{};
  for (uint32_t k = 1; k <= kSchemaKinds; k++) {
    if (schema->payload[k] != NodePayload::Operator) continue;
    bool ok = true;
    for (uint64_t i = 0;; i++) {
      mem::Bytes w = schema_word(schema->choices[k], i);
      if (w.len == 0) break;
      if (w.len > 7 || ops->count[k] == OperatorTable::kMaxChoices) {
        ok = false;
        break;
      }
      ops->words[k][ops->count[k]++] = pack_short(w) | w.len << 56;
    }
    ops->packed_ok[k] = ok ? 1 : 0;
  }
}

bool is_operator_choice(const Schema* schema, const OperatorTable* ops, uint32_t kind, mem::Bytes text) {
  if (ops->packed_ok[kind] == 0) return word_in_list(schema->choices[kind], text);
  if (text.len == 0 || text.len > 7) return false;
  uint64_t v = pack_short(text) | text.len << 56;
  for (uint32_t i = 0; i < ops->count[kind]; i++) {
    if (ops->words[kind][i] == v) return true;
  }
  return false;
}

// Verdicts of literal texts of up to 8 bytes, which repeat ("0", "1"):
// lexing is a function of the text alone, so a remembered verdict is the
// lexer's. Direct-mapped by a hash of kind and text.
struct LiteralCache {
  static constexpr uint32_t kEntries = 256;
  uint64_t text[kEntries];
  uint8_t kind[kEntries];
  uint8_t length[kEntries];
  uint8_t verdict[kEntries];
};

uint32_t literal_slot(uint32_t kind, uint64_t packed, uint64_t len) {
  uint64_t h = (packed ^ (uint64_t{kind} << 56) ^ len) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(h >> 56) % LiteralCache::kEntries;
}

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

// Byte classes of names: bit 0 may start a name, bit 1 may continue one,
// bit 2 is a lowercase letter (every keyword is lowercase letters only).
constexpr std::array<uint8_t, 256> make_name_classes() {
  std::array<uint8_t, 256> c{};
  for (uint32_t b = 0; b < 256; b++) {
    uint8_t v = static_cast<uint8_t>(b);
    if (is_name_start(v)) c[b] |= 1;
    if (is_name_byte(v)) c[b] |= 2;
    if (v >= 'a' && v <= 'z') c[b] |= 4;
  }
  return c;
}

constexpr std::array<uint8_t, 256> kNameClasses = make_name_classes();

// The reserved words packed as operator choices are (length in the top
// byte), grouped by length, so that a name is refused as a keyword by a few
// comparisons of words of its own length.
struct KeywordTable {
  static constexpr uint32_t kMaxLength = 7;
  static constexpr uint32_t kMaxWords = 48;
  uint32_t first[kMaxLength + 2];
  uint64_t words[kMaxWords];
  // Set when a keyword did not fit the table: is_keyword decides then.
  uint8_t fallback;
};

void keyword_table_init(KeywordTable* table) {
  *table = KeywordTable{};
  uint32_t count = 0;
  for (uint32_t len = 1; len <= KeywordTable::kMaxLength + 1; len++) {
    table->first[len] = count;
    for (uint64_t i = 0;; i++) {
      mem::Bytes w = schema_word(keyword_list(), i);
      if (w.len == 0) break;
      if (w.len > KeywordTable::kMaxLength || count == KeywordTable::kMaxWords) {
        table->fallback = 1;
        return;
      }
      if (w.len == len) table->words[count++] = pack_short(w) | w.len << 56;
    }
  }
}

// is_node_name with the keywords of the table.
bool is_name_with(const KeywordTable* table, mem::Bytes s) {
  if (s.len == 0 || (kNameClasses[s.ptr[0]] & 1) == 0) return false;
  uint8_t all = kNameClasses[s.ptr[0]];
  for (uint64_t i = 1; i < s.len; i++) {
    uint8_t c = kNameClasses[s.ptr[i]];
    if ((c & 2) == 0) return false;
    all &= c;
  }
  if (table->fallback != 0) return !is_keyword(s);
  if ((all & 4) == 0 || s.len > KeywordTable::kMaxLength) return true;
  uint64_t v = pack_short(s) | s.len << 56;
  for (uint32_t i = table->first[s.len]; i < table->first[s.len + 1]; i++) {
    if (table->words[i] == v) return false;
  }
  return true;
}

bool is_path_with(const KeywordTable* table, mem::Bytes s) {
  uint64_t start = 0;
  for (uint64_t p = 0; p <= s.len; p++) {
    if (p < s.len && s.ptr[p] != '.') continue;
    if (!is_name_with(table, mem::Bytes{s.ptr + start, p - start})) return false;
    start = p + 1;
  }
  return true;
}

// The tables that make the text checks of a whole file cheap.
struct TextChecks {
  OperatorTable operators;
  KeywordTable keywords;
  LiteralCache literals;
};

constexpr bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The length of the run of digits and '_' from `at` that starts with a
// digit; 0 when s has no digit at `at`.
uint64_t digit_run(mem::Bytes s, uint64_t at) {
  if (at >= s.len || !is_digit(s.ptr[at])) return 0;
  uint64_t i = at + 1;
  while (i < s.len && (is_digit(s.ptr[i]) || s.ptr[i] == '_')) i++;
  return i - at;
}

// Texts the lexer makes one number token of, without it: a run of digits
// and '_' that starts with a digit is an Int (a number not followed by a
// letter or a dot); two such runs around a dot are a Float (no exponent).
bool is_plain_number(uint32_t kind, mem::Bytes s) {
  uint64_t whole = digit_run(s, 0);
  if (whole == 0) return false;
  if (static_cast<K>(kind) == K::INT) return whole == s.len;
  if (static_cast<K>(kind) != K::FLOAT || whole + 1 >= s.len || s.ptr[whole] != '.') return false;
  return whole + 1 + digit_run(s, whole + 1) == s.len;
}

constexpr bool is_hex_digit(uint8_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool is_printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// More texts the lexer makes one literal token of, without it, in the
// forms programs use most; any other text is left to the lexer. An Int in
// hex or binary: "0x" or "0b" and one or more digits of the base (no '_').
// A Float with an exponent: digits, optionally a dot and digits, then 'e' or
// 'E', an optional sign and digits. A Str: printable bytes between double
// quotes, with no double quote inside except after a '\', which takes the
// printable byte after it whatever it is.
bool is_plain_literal(uint32_t kind, mem::Bytes s) {
  const uint8_t* p = s.ptr;
  uint64_t n = s.len;
  K k = static_cast<K>(kind);
  if (k == K::INT) {
    if (n < 3 || p[0] != '0' || (p[1] != 'x' && p[1] != 'b')) return false;
    bool hex = p[1] == 'x';
    for (uint64_t i = 2; i < n; i++) {
      if (!(hex ? is_hex_digit(p[i]) : p[i] == '0' || p[i] == '1')) return false;
    }
    return true;
  }
  if (k == K::FLOAT) {
    uint64_t i = digit_run(s, 0);
    if (i == 0) return false;
    if (i < n && p[i] == '.') {
      uint64_t fraction = digit_run(s, i + 1);
      if (fraction == 0) return false;
      i += 1 + fraction;
    }
    if (i >= n || (p[i] != 'e' && p[i] != 'E')) return false;
    i++;
    if (i < n && (p[i] == '+' || p[i] == '-')) i++;
    uint64_t exponent = digit_run(s, i);
    return exponent != 0 && i + exponent == n;
  }
  if (k != K::STR || n < 2 || p[0] != '"' || p[n - 1] != '"') return false;
  for (uint64_t i = 1; i < n - 1; i++) {
    uint8_t c = p[i];
    if (!is_printable(c) || c == '"') return false;
    if (c == '\\') {
      // The escaped byte may not be the closing quote.
      if (i + 1 >= n - 1 || !is_printable(p[i + 1])) return false;
      i++;
    }
  }
  return true;
}

bool check_literal(NodeTextLexer* l, LiteralCache* cache, uint32_t kind, mem::Bytes text) {
  if (l->tables == nullptr) return false;
  if (is_plain_number(kind, text) || is_plain_literal(kind, text)) return true;
  if (text.len == 0 || text.len > 8) return is_single_token(l, kind, text);
  uint64_t packed = pack_short(text);
  uint32_t i = literal_slot(kind, packed, text.len);
  if (cache->kind[i] == kind && cache->length[i] == text.len && cache->text[i] == packed) return cache->verdict[i] != 0;
  bool verdict = is_single_token(l, kind, text);
  cache->kind[i] = static_cast<uint8_t>(kind);
  cache->length[i] = static_cast<uint8_t>(text.len);
  cache->text[i] = packed;
  cache->verdict[i] = verdict ? 1 : 0;
  return verdict;
}

bool check_node_text(const Schema* schema, NodeTextLexer* l, TextChecks* checks, uint32_t kind, mem::Bytes text) {
  switch (schema->payload[kind]) {
    case NodePayload::None:
      return text.len == 0;
    case NodePayload::Name:
      return is_name_with(&checks->keywords, text);
    case NodePayload::Literal:
      return check_literal(l, &checks->literals, kind, text);
    case NodePayload::Operator:
      return is_operator_choice(schema, &checks->operators, kind, text);
    case NodePayload::Path:
      return is_path_with(&checks->keywords, text);
    case NodePayload::Raw:
      return text.len == 0 || (l->tables != nullptr && is_raw_text(l, text));
  }
  return false;
}

bool has_flag(const TreeFile* t, TreeNode n, uint32_t bit) { return (t->flags[n] & (1u << bit)) != 0; }

// The parents the validator finds, from the surplus of the tree's own arena:
// index + 1 of each node's parent, 0 while it has none (fresh arena memory
// reads 0).
struct Parents {
  uint32_t* of;
};

uint32_t slot_size(const TreeFile* t, TreeNode n, uint32_t s) { return tree_slot_count(t, n, s); }

}  // namespace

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

bool has_kind_rule(uint32_t kind) {
  K k = static_cast<K>(kind);
  return k == K::FOR || k == K::LET || k == K::D_FN;
}

// What node_checker_open makes: the text checks and a lexer for texts of
// any length, in a region of their own.
struct NodeChecker {
  mem::Arena arena;
  NodeTextLexer lexer;
  TextChecks checks;
};

NodeChecker* node_checker_open(const Schema* schema) {
  mem::Arena arena{};
  if (!mem::arena_init(&arena, sizeof(NodeChecker) + 64)) return nullptr;
  auto* c = reinterpret_cast<NodeChecker*>(mem::alloc(&arena, sizeof(NodeChecker), alignof(NodeChecker)).ptr);
  if (c == nullptr) {
    mem::release(&arena);
    return nullptr;
  }
  c->arena = arena;
  c->lexer = NodeTextLexer{};
  operator_table_init(schema, &c->checks.operators);
  keyword_table_init(&c->checks.keywords);
  c->checks.literals = LiteralCache{};
  if (!lexer_init(&c->lexer, kMaxTextBytes)) {
    node_checker_close(c);
    return nullptr;
  }
  return c;
}

void node_checker_close(NodeChecker* c) {
  if (c->lexer.arena.base != nullptr) mem::release(&c->lexer.arena);
  mem::Arena arena = c->arena;
  mem::release(&arena);
}

bool node_checker_text(const Schema* schema, NodeChecker* c, uint32_t kind, mem::Bytes text) {
  return check_node_text(schema, &c->lexer, &c->checks, kind, text);
}

namespace {

// Whether the tree is sound, from the parents the node checks gave every
// child they found: the shape is a tree exactly when no node got a second
// parent, the root none, every other node one (count - 1 children found in
// all), and walking up from any node reaches the root within the depth
// limit, which rules out cycles. Depths
// are kept in a work array from the surplus of the tree's own arena, so a
// sound tree costs no region of its own; walks stop at a node whose depth
// is known. True with the root made its own parent; false at the first
// fault, which check_shape then names. Fresh arena memory reads 0, "depth
// not known yet".
bool shape_is_sound(TreeFile* t, Parents* parents, bool second_parent, uint64_t children_found) {
  uint64_t count = t->node_count;
  TreeNode root = t->root;
  if (second_parent || children_found + 1 != count || parents->of[root] != 0) return false;
  mem::MutBytes space = mem::alloc(&t->arena, 2 * count, 2);
  if (space.ptr == nullptr) return false;
  uint16_t* depth = reinterpret_cast<uint16_t*>(space.ptr);
  depth[root] = 1;
  TreeNode walk[kMaxTreeDepth + 1];
  // Downward from the last node: the ids `tree` writes number children
  // before their parent, so the parent's depth is mostly known already.
  for (uint64_t i = count; i-- > 0;) {
    TreeNode m = static_cast<TreeNode>(i);
    uint32_t steps = 0;
    while (depth[m] == 0) {
      if (steps == kMaxTreeDepth + 1) return false;
      walk[steps++] = m;
      m = parents->of[m] - 1;
    }
    uint32_t d = depth[m];
    while (steps > 0) {
      if (++d > kMaxTreeDepth) return false;
      depth[walk[--steps]] = static_cast<uint16_t>(d);
    }
  }
  parents->of[root] = root + 1;
  return true;
}

// The shape check proper, breadth first from the root, which is its own
// parent; every parent must be unset on entry. It runs only when the shape
// is faulty, to name the fault the breadth-first order meets first. The queue holds one level
// after the other: `level` is the depth of the nodes up to `level_end`.
void check_shape(const Schema* schema, TreeFile* t, Parents* parents, TreeStreamError* error) {
  uint64_t count = t->node_count;
  mem::Arena work{};
  uint32_t* queue = nullptr;
  if (mem::arena_init(&work, 4 * count + 64)) queue = reinterpret_cast<uint32_t*>(mem::alloc(&work, 4 * count, 4).ptr);
  if (queue == nullptr) {
      set_stream_error(error, E::OutOfMemory, 0, 0);
    return;
  }
  TreeNode root = t->root;
  parents->of[root] = root + 1;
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
        if (parents->of[c] != 0) {
          set_stream_error(error, E::TwoParents, t->id[c], 0);
          break;
        }
        parents->of[c] = n + 1;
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
      if (parents->of[i] == 0) {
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
                   uint64_t type_names, const uint8_t* modes, const uint8_t* typed, TreeStreamError* error) {
  NodeTextLexer lexer{};
  uint64_t count = t->node_count;
  if (longest_text != 0 && !lexer_init(&lexer, longest_text)) set_stream_error(error, E::OutOfMemory, 0, 0);
  // The tree's arena keeps room for the parents (4 bytes a node) and the
  // depths of shape_is_sound (2 bytes a node) beyond its arrays.
  Parents parents{reinterpret_cast<uint32_t*>(mem::alloc(&t->arena, 4 * count, 4).ptr)};
  if (parents.of == nullptr) set_stream_error(error, E::OutOfMemory, 0, 0);
  if (error->code == 0) {
    TreeNode root = find_node_by_id(t, root_id);
    if (root == kNoTreeNode || t->kind[root] != static_cast<uint8_t>(K::FILE)) {
      set_stream_error(error, E::BadRoot, root_id, 0);
    } else {
      t->root = root;
    }
  }
  TextChecks checks;
  operator_table_init(schema, &checks.operators);
  keyword_table_init(&checks.keywords);
  checks.literals = LiteralCache{};
  // The node checks of every node come before the kind rules of any, so the
  // first node breaking a kind rule is only remembered on the way. Each
  // child found gets its parent here too, for the shape check.
  TreeNode first_rule_break = kNoTreeNode;
  uint64_t children_found = 0;
  // An id below the first gives a guess past the nodes (the subtraction
  // wraps), which the search then refuses.
  uint64_t first_id = count != 0 ? t->id[0] : 0;
  bool second_parent = false;
  for (uint64_t i = 0; i < count && error->code == 0; i++) {
    TreeNode n = static_cast<TreeNode>(i);
    uint32_t kind = t->kind[n];
    NodeId id = t->id[n];
    uint32_t f = t->flags[n];
    if ((f | typed[n]) != 0) {
      bool bad_flags = (f & ~uint32_t{schema->flag_mask[kind]}) != 0;
      for (uint32_t b = 0; f != 0 && b < kFlagsPerKind; b++) {
        if ((f & (1u << b)) != 0 && (schema->excludes[kind * kFlagsPerKind + b] & f) != 0) bad_flags = true;
      }
      if (bad_flags) {
        set_node_error(error, E::BadFlagsForKind, id, kind, 0, 0);
        break;
      }
      if (typed[n] != 0 && (!type_indexes || type_names <= 1)) {
        set_stream_error(error, E::TypeIndex, id, 0);
        break;
      }
    }
    if (!check_node_text(schema, &lexer, &checks, kind, tree_node_text(t, n))) {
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
    uint32_t slots = schema->slot_count[kind];
    for (uint32_t s = 0; s < slots && error->code == 0; s++) {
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
      uint64_t allowed = schema->allowed[si];
      bool spread_before_last = false;
      for (uint32_t j = 0; j < slot_n; j++) {
        uint64_t word = w + 1 + j;
        // The ids `tree` writes are dense: the node of an id is mostly at
        // its distance from the first id, which is tried before the search.
        NodeId child_id = t->slot_words[word];
        uint64_t guess = uint64_t{child_id} - first_id;
        TreeNode child = guess < count && t->id[guess] == child_id ? static_cast<TreeNode>(guess)
                                                                   : find_node_by_id(t, child_id);
        if (child == kNoTreeNode) {
          set_node_error(error, E::MissingChild, id, kind, s, 0);
          break;
        }
        uint32_t child_kind = t->kind[child];
        if ((allowed & (uint64_t{1} << child_kind)) == 0) {
          set_node_error(error, E::SlotKind, id, kind, s, child_kind);
          break;
        }
        uint32_t m = modes[word];
        if (m >= limit) {
          set_node_error(error, E::SlotMode, id, kind, s, 0);
          break;
        }
        t->slot_words[word] = child | (m << kChildModeShift);
        if (parents.of[child] != 0) second_parent = true;
        parents.of[child] = n + 1;
        // Reported once every child of the slot passed the checks above.
        if (m == 3 && j + 1 < slot_n) spread_before_last = true;
      }
      if (error->code != 0) break;
      if (spread_before_last) {
        set_node_error(error, E::SpreadNotLast, id, kind, s, 0);
        break;
      }
      children_found += slot_n;
      w += 1 + uint64_t{slot_n};
    }
    if (error->code == 0 && first_rule_break == kNoTreeNode && has_kind_rule(kind) && breaks_kind_rule(t, n)) {
      first_rule_break = n;
    }
  }
  if (error->code == 0 && first_rule_break != kNoTreeNode) {
    set_node_error(error, E::KindRule, t->id[first_rule_break], t->kind[first_rule_break], 0, 0);
  }
  if (error->code == 0 && !shape_is_sound(t, &parents, second_parent, children_found)) {
    // Something is wrong with the shape: the breadth-first pass finds the
    // fault it reports first.
    for (uint64_t i = 0; i < count; i++) parents.of[i] = 0;
    check_shape(schema, t, &parents, error);
  }
  if (lexer.arena.base != nullptr) mem::release(&lexer.arena);
}

}  // namespace tree
