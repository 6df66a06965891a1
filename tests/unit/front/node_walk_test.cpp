// The node table against the parser: every parsed kind has a class, a word
// and operand shapes, and for_each_child, driven only by the table, reaches
// every node of real parse trees exactly once, through operands of the
// right role, in reading order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "front/lexer.h"
#include "front/node_walk.h"
#include "front/parse_tree.h"
#include "runtime/mem.h"

namespace front {
namespace front_node_walk_test {
namespace {

struct Parsed {
  std::vector<uint8_t> text;
  std::vector<TokenKind> kinds;
  std::vector<uint32_t> starts, ends;
  TokenList tokens{};
  mem::Arena arena{};
  Parser p{};
  ~Parsed() { mem::release(&arena); }
  const ParseTree* tree() const { return &p.tree; }
};

std::unique_ptr<Parsed> parse(const std::string& src) {
  auto r = std::make_unique<Parsed>();
  r->text.assign(src.size() + kSourcePadding, 0);
  std::copy(src.begin(), src.end(), r->text.begin());
  uint64_t n = src.size() + 2;
  r->kinds.resize(n);
  r->starts.resize(n);
  r->ends.resize(n);
  r->tokens = TokenList{r->kinds.data(), n, r->starts.data(), n, r->ends.data(), n, 0};
  LexTables tables{};
  lex_tables_init(&tables);
  EXPECT_TRUE(lex(&tables, r->text.data(), src.size(), &r->tokens));
  EXPECT_TRUE(mem::arena_init(&r->arena, parse_arena_size(r->tokens.count)));
  EXPECT_TRUE(parser_init(&r->p, &r->arena, r->tokens.count));
  r->p.text = r->text.data();
  r->p.text_len = src.size();
  parse_file(&r->p, &r->tokens);
  EXPECT_FALSE(r->p.failed);
  EXPECT_EQ(r->p.errors.count, 0u) << src;
  return r;
}

// Sources that together hold every kind the parser builds.
const char* const kCorpus[] = {
    "void body(i32 n) {\n"
    "  i32 x = 1; [8]u8 buf; y := 2; z :: 3; a, b := pair(); p.x, q[1] = pair();\n"
    "  x += 2; work(x);\n"
    "  if x < 0 { ret; } elif x == 0 { brk; } else { nxt; }\n"
    "  when debug { log(); } else when trace { } else { }\n"
    "  for i in 0..n { } for x > 0 { x -= 1; } for @max(10) { } for { }\n"
    "  vec v in data { v *= 2; } par for i in 0..=n { } par { }\n"
    "  defer close(f); defer { }\n"
    "  match x { 1, 2 { g(1); } 3 { h(3); } else { ret 0; } }\n"
    "  { x = 0; } asm { mov rax, \"q\" } ret x, y;\n"
    "}\n",
    "rec All { m.inner.T dotted; *i32 ptr; []u8 slice; [N * 2]f32 arr; soa [4]Point cols;\n"
    "  aos []Point rows; i32 fn(wr i32, out u8, f64) cb; i32 fn() fn(i32) curried;\n"
    "  (i32, *u8) pair; (i32) grouped; }\n"
    "rec Box($T) { $T item; }\n"
    "Vec(i32) make($T, Num $U y, rec $R r) { [$n]u8 a; Map(i32, []u8) m; f([]u8, $T); ret v; }\n",
    "use io;\nuse std.mem.util;\nLIMIT :: 4 * 8;\n@doc(\"mask\") pub MASK :: 0xFF;\n"
    "rec Point { i32 x; @align(8) *u8 name; }\nunion Bits { u32 word; [4]u8 bytes; }\n"
    "enum Color { Red, Green, Blue, }\nenum Empty {}\n"
    "@inline pub i32 add(i32 a, wr i32 b, out u8 c, @unused ..[]i32 rest) { ret a; }\n"
    "ext i32 write(i32 fd, *u8 p, usz n);\next void hook() { }\n"
    "when os == 1 { i32 f() { ret 1; } } else when os == 2 { } else { K :: 2; }\nwhen big { }\n"
    "test \"adds\\tup\" { check(); }\nbench \"speed\" { }\n",
    "i32 half(i32 x, wr i32 y)\n  assume x >= 0;\n  assume x < 100, \"small\";\n"
    "  test(4, wr 1) == 2;\n  test(3, 0) == 1, \"odd\";\n  test(-1, ..rest) fails;\n{\n  ret x / 2;\n}\n",
    "void e() {\n"
    "  v := 1 + 2 * 3 - a / b % c << 1 >> 2 & m | n ^ k;\n"
    "  w := !ok && a != b || x == nil && -p.q < ~r;\n"
    "  c := call(a, wr b, out c, ..rest,); d := *ptr[i]; s := arr[1..n]; t := f(0..=9);\n"
    "  u := .Red; l := \"a\\x09b\" + 'c' + 1.5e3 + 0x10 + true + false;\n"
    "  g := m.sub.field(x)[2]; h := &(a + b); Vec(i32) iv;\n"
    "}\n",
};

// The kinds a child of each role may have.
bool role_admits(NodeRole role, NodeKind kind) {
  NodeClass cls = node_class(kind);
  switch (role) {
    case NodeRole::Value:
      return cls == NodeClass::Expr || cls == NodeClass::Type;
    case NodeRole::Callee:
    case NodeRole::Pattern:
    case NodeRole::LoopHead:
      return cls == NodeClass::Expr;
    case NodeRole::Type:
      return cls == NodeClass::Type;
    case NodeRole::Stmt:
      return cls == NodeClass::Stmt;
    case NodeRole::Body:
    case NodeRole::LoopBody:
      return kind == NodeKind::BLOCK;
    case NodeRole::Arm:
      return kind == NodeKind::ARM;
    case NodeRole::Attrs:
      return kind == NodeKind::ATTR;
    case NodeRole::Param:
      return kind == NodeKind::PARAM;
    case NodeRole::Field:
      return kind == NodeKind::FIELDDECL;
    case NodeRole::Contract:
      return kind == NodeKind::ASSUME || kind == NodeKind::EXAMPLE || kind == NodeKind::EXFAIL;
    case NodeRole::Decl:
      return cls == NodeClass::Decl;
    case NodeRole::None:
      return false;
  }
  return false;
}

struct Child {
  NodeIndex node;
  NodeRole role;
};

std::vector<Child> children(const ParseTree* t, NodeIndex n, ChildOrder order) {
  std::vector<Child> out;
  for_each_child(node_arrays(t), n, order, [&](NodeIndex c, NodeRole r) { out.push_back({c, r}); });
  return out;
}

TEST(NodeTable, EveryKindHasAClassAWordAndShapes) {
  for (uint32_t k = 1; k < kNodeKindCount; k++) {
    NodeKind kind = static_cast<NodeKind>(k);
    SCOPED_TRACE(node_kind_name(kind));
    EXPECT_NE(node_class(kind), NodeClass::None);
    EXPECT_GT(std::string(node_kind_word(kind)).size(), 0u);
    const NodeRow& row = kNodeRows[k];
    // Every kind the parser builds keeps something in an operand.
    bool any = false;
    for (const SlotLayout& s : row.slots) any = any || s.shape != OperandShape::Unused;
    EXPECT_EQ(any, node_class(kind) != NodeClass::Model);
  }
  EXPECT_EQ(node_class(NodeKind::NONE), NodeClass::None);
  EXPECT_EQ(node_class(static_cast<NodeKind>(kNodeKindCount)), NodeClass::None);
  EXPECT_STREQ(node_kind_word(static_cast<NodeKind>(200)), "?");
  // The per-class kinds keep the numbers of NodeKind.
  EXPECT_EQ(static_cast<uint32_t>(ExprNode::T_GENLEN), static_cast<uint32_t>(NodeKind::T_GENLEN));
  EXPECT_EQ(static_cast<uint32_t>(TypeNode::T_INSTANCE), static_cast<uint32_t>(NodeKind::T_INSTANCE));
  EXPECT_EQ(static_cast<uint32_t>(StmtNode::EXPR), static_cast<uint32_t>(NodeKind::EXPR));
  EXPECT_EQ(static_cast<uint32_t>(DeclNode::D_BENCH), static_cast<uint32_t>(NodeKind::D_BENCH));
  EXPECT_EQ(static_cast<uint32_t>(PartNode::EXFAIL), static_cast<uint32_t>(NodeKind::EXFAIL));
}

// From the root declarations, for_each_child reaches every node of the tree
// exactly once (but for the names the parser drops),
// only nodes built before their parent, each through an operand whose role
// admits its kind; and the corpus holds every kind the parser builds.
TEST(ForEachChild, ReachesEveryNodeOnceThroughOperandsOfTheRightRole) {
  std::set<NodeKind> seen;
  for (const char* src : kCorpus) {
    SCOPED_TRACE(src);
    auto r = parse(src);
    const ParseTree* t = r->tree();
    std::vector<uint32_t> visits(t->node_count, 0);
    std::vector<NodeIndex> stack;
    for (uint32_t i = 0; i < list_count(t, t->root); i++) {
      NodeIndex d = list_item(t, t->root, i);
      EXPECT_EQ(node_class(node_kind(t, d)), NodeClass::Decl);
      stack.push_back(d);
    }
    while (!stack.empty()) {
      NodeIndex n = stack.back();
      stack.pop_back();
      ASSERT_LT(n, t->node_count);
      visits[n]++;
      seen.insert(node_kind(t, n));
      for (const Child& c : children(t, n, ChildOrder::Source)) {
        ASSERT_LT(c.node, n) << node_kind_name(node_kind(t, n));
        EXPECT_TRUE(role_admits(c.role, node_kind(t, c.node)))
            << node_kind_name(node_kind(t, c.node)) << " under " << node_kind_name(node_kind(t, n));
        stack.push_back(c.node);
      }
    }
    // The one kind of node the parser leaves unreferenced here: the names
    // of `a, b := ...`, read as IDENTs and then kept as tokens.
    std::set<uint32_t> multi_names;
    for (NodeIndex n = 1; n < t->node_count; n++) {
      if (node_kind(t, n) != NodeKind::LETMULTI) continue;
      for (uint32_t i = 0; i < list_count(t, node_c(t, n)); i++) multi_names.insert(list_item(t, node_c(t, n), i));
    }
    for (NodeIndex n = 1; n < t->node_count; n++) {
      bool dropped = node_kind(t, n) == NodeKind::IDENT && multi_names.count(node_a(t, n)) != 0;
      EXPECT_EQ(visits[n], dropped ? 0u : 1u) << "node " << n << " " << node_kind_name(node_kind(t, n));
    }
  }
  for (uint32_t k = 1; k < kNodeKindCount; k++) {
    NodeKind kind = static_cast<NodeKind>(k);
    if (node_class(kind) == NodeClass::Model) continue;
    EXPECT_TRUE(seen.count(kind)) << node_kind_name(kind) << " is missing from the corpus";
  }
}

// The smallest and largest token of a node's subtree.
struct Span {
  uint32_t lo = UINT32_MAX;
  uint32_t hi = 0;
};

Span span_of(const ParseTree* t, NodeIndex n) {
  Span s;
  const NodeRow& row = kNodeRows[static_cast<uint32_t>(node_kind(t, n))];
  auto take = [&](uint32_t tok) {
    if (tok == 0 || tok == UINT32_MAX) return;
    s.lo = std::min(s.lo, tok);
    s.hi = std::max(s.hi, tok);
  };
  for (uint32_t slot = kSlotA; slot <= kSlotC; slot++) {
    uint32_t word = slot == kSlotA ? node_a(t, n) : slot == kSlotB ? node_b(t, n) : node_c(t, n);
    if (row.slots[slot].shape == OperandShape::Tok) take(word);
  }
  for (const Child& c : children(t, n, ChildOrder::Source)) {
    Span cs = span_of(t, c.node);
    take(cs.lo);
    take(cs.hi);
  }
  return s;
}

// Children come in reading order: each one ends before the next begins,
// except that the result type of a function or function type is given after
// its parameters (and a match's else arm after all others; the corpus writes
// it last). The operand order puts b before c before the extra words.
TEST(ForEachChild, SourceOrderReadsLikeTheTextAndOperandOrderLikeTheRecord) {
  for (const char* src : kCorpus) {
    SCOPED_TRACE(src);
    auto r = parse(src);
    const ParseTree* t = r->tree();
    for (NodeIndex n = 1; n < t->node_count; n++) {
      NodeKind kind = node_kind(t, n);
      std::vector<Child> kids = children(t, n, ChildOrder::Source);
      bool result_last = kind == NodeKind::D_FN || kind == NodeKind::T_FN;
      for (size_t i = 1; i < kids.size(); i++) {
        Span before = span_of(t, kids[i - 1].node);
        Span after = span_of(t, kids[i].node);
        if (before.lo == UINT32_MAX || after.lo == UINT32_MAX) continue;
        bool is_result = result_last && kids[i].node == node_b(t, n);
        if (is_result) {
          EXPECT_LT(after.hi, before.lo) << node_kind_name(kind);
        } else if (!(result_last && kids[i - 1].node == node_b(t, n))) {
          EXPECT_LT(before.hi, after.lo) << node_kind_name(kind) << " child " << i;
        }
      }
      // Operand order: the same children, b's first.
      std::vector<Child> by_operand = children(t, n, ChildOrder::Operand);
      ASSERT_EQ(by_operand.size(), kids.size());
      if (node_class(kind) != NodeClass::Decl && kNodeRows[static_cast<uint32_t>(kind)].slots[kSlotB].shape ==
                                                      OperandShape::Node && node_b(t, n) != 0) {
        EXPECT_EQ(by_operand[0].node, node_b(t, n)) << node_kind_name(kind);
      }
    }
  }
}

// The conditional words of a record exist only with their flag: a function
// without contract lines and a record without type parameters have shorter
// records, and nothing past them is read as a child.
TEST(ForEachChild, ConditionalExtraWordsAreReadOnlyWithTheirFlag) {
  auto r = parse("rec A { i32 x; }\nrec B($T) { $T y; }\ni32 f() { ret 1; }\ni32 g(i32 x)\n  assume x > 0;\n{ ret x; }\n");
  const ParseTree* t = r->tree();
  auto kinds_of = [&](NodeIndex d) {
    std::vector<NodeKind> out;
    for (const Child& c : children(t, d, ChildOrder::Source)) out.push_back(node_kind(t, c.node));
    return out;
  };
  using NK = NodeKind;
  EXPECT_EQ(kinds_of(list_item(t, t->root, 0)), (std::vector<NK>{NK::FIELDDECL}));
  EXPECT_EQ(kinds_of(list_item(t, t->root, 1)), (std::vector<NK>{NK::T_GENERIC, NK::FIELDDECL}));
  EXPECT_EQ(kinds_of(list_item(t, t->root, 2)), (std::vector<NK>{NK::T_NAME, NK::BLOCK}));
  EXPECT_EQ(kinds_of(list_item(t, t->root, 3)), (std::vector<NK>{NK::PARAM, NK::T_NAME, NK::ASSUME, NK::BLOCK}));
}

}  // namespace
}  // namespace front_node_walk_test
}  // namespace front
