// The tree builder on small programs: comment placement, spans and
// positions, texts and the token map, seen through the built tree and its
// formatted print.
#include "tree/builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"
#include "tree/built_tree.h"
#include "tree/printer.h"
#include "tree/schema.h"

namespace tree_builder_test {
namespace {

using test_support::Program;

using tree_test::build;
using tree_test::Built;

std::string formatted(const tree::TreeFile* t) {
  tree::SourceOut out{};
  EXPECT_TRUE(tree::print_source(t, tree::kPrintFormatted, 0, &out));
  mem::Bytes b = mem::buffer_bytes(&out.text);
  std::string s(reinterpret_cast<const char*>(b.ptr), b.len);
  tree::source_out_release(&out);
  return s;
}

// The first node of a kind (by index), or kNoTreeNode.
tree::TreeNode find_kind(const tree::TreeFile* t, front::NodeKind kind) {
  for (uint64_t i = 0; i < t->node_count; i++) {
    if (t->kind[i] == static_cast<uint8_t>(kind)) return static_cast<tree::TreeNode>(i);
  }
  return tree::kNoTreeNode;
}

struct CommentCase {
  const char* what;
  const char* source;
  const char* printed;
};

TEST(TreeBuilder, CommentsGoToTheirConstruct) {
  std::vector<CommentCase> cases = {
      {"after the last declaration", "nul f() {\n}\n// end\n", "// end\nnul f() {\n}\n"},
      {"after an assignment on its line",
       "nul f() {\n    i32 a = 1;\n    a = 2; // two\n    a = 3;\n}\n",
       "nul f() {\n    i32 a = 1;\n    // two\n    a = 2;\n    a = 3;\n}\n"},
      {"on its own line before a statement",
       "nul f() {\n    i32 a = 1;\n    // next\n    a = 2;\n}\n",
       "nul f() {\n    i32 a = 1;\n    // next\n    a = 2;\n}\n"},
      {"just before a closing brace", "nul f() {\n    i32 a = 1;\n    // last\n}\n",
       "nul f() {\n    // last\n    i32 a = 1;\n}\n"},
      {"inside an elif chain", "nul f(i32 x) {\n    if x > 1 {\n    } elif x > 0 { // here\n    }\n}\n",
       "nul f(i32 x) {\n    // here\n    if x > 1 {\n    } elif x > 0 {\n    }\n}\n"},
      {"ending in CR LF", "// crlf\r\nnul f() {\n}\n", "// crlf\nnul f() {\n}\n"},
      {"inside the braces of a record", "rec R {\n    i32 a;\n    // b next\n    i32 b;\n}\nnul f() {\n}\n",
       "// b next\nrec R {\n    i32 a;\n    i32 b;\n}\n\nnul f() {\n}\n"},
      {"in a file without declarations", "// alone\n", ""},
  };
  for (const CommentCase& c : cases) {
    Program p;
    Built b;
    ASSERT_TRUE(build(&p, c.source, &b)) << c.what;
    EXPECT_EQ(formatted(&b.t), c.printed) << c.what;
  }
}

// An addition's span starts at its operator (its recorded position) and
// ends after its right operand; a tab is one column.
TEST(TreeBuilder, SpansAndPositions) {
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, "i32 f(i32 a) {\n\tret a +\n    2;\n}\n", &b));
  const tree::TreeFile* t = &b.t;
  tree::TreeNode add = find_kind(t, front::NodeKind::BINARY);
  ASSERT_NE(add, tree::kNoTreeNode);
  EXPECT_EQ(t->start_line[add], 2u);
  EXPECT_EQ(t->start_column[add], 8u);
  EXPECT_EQ(t->end_line[add], 3u);
  EXPECT_EQ(t->end_column[add], 6u);
  tree::TreeNode ret = find_kind(t, front::NodeKind::RET);
  EXPECT_EQ(tree::tree_position_line(t, ret, 0), 2u);
  EXPECT_EQ(tree::tree_position_column(t, ret, 0), 2u);
  // The FILE node and the empty body of a function without statements.
  EXPECT_EQ(t->kind[t->root], static_cast<uint8_t>(front::NodeKind::FILE));
  EXPECT_EQ(t->id[t->root], p.st()->file_view.ptr[0].tree.node_count);
}

// The token map names the first node that records each token: an
// attribute's marker maps to the ATTR, a declaration's name to the
// declaration; a `use` path written with blanks keeps no blanks.
TEST(TreeBuilder, TokenMapAndTexts) {
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, "@inline\ni32 f() {\n    ret 1;\n}\n", &b));
  const tree::TreeFile* t = &b.t;
  tree::TreeNode attr = find_kind(t, front::NodeKind::ATTR);
  tree::TreeNode fn = find_kind(t, front::NodeKind::D_FN);
  EXPECT_EQ(b.map.ptr[p.token("@")], t->id[attr]);
  EXPECT_EQ(b.map.ptr[p.token("inline")], t->id[attr]);
  EXPECT_EQ(b.map.ptr[p.token("f")], t->id[fn]);
  EXPECT_EQ(b.map.len, p.st()->file_view.ptr[0].tokens.count + 1);
  mem::Bytes text = tree::tree_node_text(t, fn);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.ptr), text.len), "f");
}

TEST(TreeBuilder, PathTextWithoutBlanks) {
  Program p;
  Built b;
  ASSERT_TRUE(build(&p, "nul f() {\n    m . T x;\n}\n", &b));
  tree::TreeNode name = find_kind(&b.t, front::NodeKind::T_NAME);
  ASSERT_NE(name, tree::kNoTreeNode);
  name = tree::tree_slot_child(&b.t, find_kind(&b.t, front::NodeKind::LET), 0, 0);
  mem::Bytes text = tree::tree_node_text(&b.t, name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.ptr), text.len), "m.T");
}

}  // namespace
}  // namespace tree_builder_test
