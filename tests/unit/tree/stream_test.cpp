// The tree stream reader and validator on crafted streams: one stream per
// error code with the exact line `print` reports, and the edge cases of
// the format's limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "front/parse_tree.h"
#include "runtime/bufio.h"
#include "tree/commands.h"
#include "tree/printer.h"
#include "tree/schema.h"
#include "tree/stream_reader.h"
#include "tree/stream_writer.h"

namespace tree_stream_test {
namespace {

const char* const kKindNames[] = {
    "IDENT",  "INT",       "FLOAT", "STR",       "CHAR",   "TRUE",    "FALSE",  "NIL",     "ENUMLIT", "UNARY",
    "BINARY", "CALL",      "TUPLE", "INDEX",     "FIELD",  "T_NAME",  "T_GENERIC", "T_PTR", "T_SLICE", "T_ARRAY",
    "T_SOA",  "T_AOS",     "T_FN",  "T_TUPLE",   "LET",    "LETMULTI", "CONST", "RET",     "BRK",     "NXT",
    "DEFER",  "IF",        "FOR",   "VEC",       "PAR",    "MATCH",   "WHEN",   "ASM",     "BLOCK",   "ASSIGN",
    "ASSIGNMULTI", "EXPR", "ARM",   "ATTR",      "PARAM",  "FIELDDECL", "D_USE", "D_CONST", "D_FN",   "D_REC",
    "D_UNION", "D_ENUM",   "D_WHEN", "D_TEST",   "D_BENCH", "FILE",   "NAME",   "ASSUME",  "EXAMPLE", "EXFAIL"};

enum Kind : uint8_t {
  IDENT = 1, INT = 2, FLOAT = 3, STR = 4, TRUE = 6, UNARY = 10, CALL = 12, T_NAME = 16, LET = 25, IF = 32,
  BLOCK = 39, PARAM = 45, FIELDDECL = 46, D_USE = 47, D_CONST = 48, D_REC = 50, FILE = 56
};

void u32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; i++) s->push_back(static_cast<char>(v >> (8 * i)));
}

struct Child {
  uint8_t slot;
  uint8_t mode;
  uint32_t id;
};

struct Node {
  Node(uint32_t id_, uint8_t kind_, std::string text_, std::vector<Child> children_ = {}, uint8_t flags_ = 0,
       std::string comment_ = "", uint32_t type_index_ = 0)
      : id(id_), kind(kind_), text(text_), children(children_), flags(flags_), comment(comment_),
        type_index(type_index_) {}
  uint32_t id;
  uint8_t kind;
  std::string text;
  std::vector<Child> children;
  uint8_t flags;
  std::string comment;
  uint32_t type_index;
  uint32_t span[4] = {0, 0, 0, 0};
};

std::string node_record(const Node& n) {
  std::string s;
  u32(&s, n.id);
  s.push_back(static_cast<char>(n.kind));
  s.push_back(static_cast<char>(n.flags));
  u32(&s, n.type_index);
  for (uint32_t v : n.span) u32(&s, v);
  u32(&s, static_cast<uint32_t>(n.text.size()));
  s += n.text;
  u32(&s, static_cast<uint32_t>(n.comment.size()));
  s += n.comment;
  u32(&s, static_cast<uint32_t>(n.children.size()));
  for (const Child& c : n.children) {
    s.push_back(static_cast<char>(c.slot));
    s.push_back(static_cast<char>(c.mode));
    u32(&s, c.id);
  }
  return s;
}

// The header up to and including the two counts.
std::string header(uint32_t files, uint8_t flags = 0, uint32_t type_names = 1) {
  std::string s = "ZRTR";
  s.push_back(4);
  s.push_back(static_cast<char>(flags));
  u32(&s, 60);
  for (int k = 1; k <= 60; k++) {
    s.push_back(static_cast<char>(k));
    s.push_back(static_cast<char>(std::string(kKindNames[k - 1]).size()));
    s += kKindNames[k - 1];
  }
  u32(&s, files);
  u32(&s, type_names);
  return s;
}

std::string file_record(const std::string& name, uint32_t root, const std::vector<Node>& nodes) {
  std::string s;
  u32(&s, static_cast<uint32_t>(name.size()));
  s += name;
  u32(&s, root);
  u32(&s, static_cast<uint32_t>(nodes.size()));
  for (const Node& n : nodes) s += node_record(n);
  return s;
}

// A whole stream of one file "m.zr" whose root is the node with id `root`.
std::string stream_of(const std::vector<Node>& nodes, uint32_t root) {
  std::string s = header(1);
  u32(&s, 0);
  return s + file_record("m.zr", root, nodes);
}

// The id of the FILE node: above every other id of the tests.
constexpr uint32_t kRoot = 100000;

// The FILE node over the given declarations.
Node file_node(std::vector<uint32_t> decls) {
  Node f{kRoot, FILE, ""};
  for (uint32_t d : decls) f.children.push_back(Child{0, 0, d});
  return f;
}

// A constant declaration (id) "c :: <value id>".
Node const_decl(uint32_t id, uint32_t value) { return Node{id, D_CONST, "c", {Child{1, 0, value}}}; }

std::string printed_text(const tree::SourceOut& out) {
  mem::Bytes b = mem::buffer_bytes(&out.text);
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}

std::vector<uint32_t> printed_tokens(const tree::SourceOut& out) {
  mem::U32s t = mem::buffer_u32s(&out.tokens);
  return std::vector<uint32_t>(t.ptr, t.ptr + t.len);
}

// The reader's result and the line `print` writes for it ("" on success).
// A read for a build (ReadFor::FaithfulPrint) must come to the same: the
// same first error, or trees whose faithful prints are the full read's.
std::string read_line(const std::string& bytes, tree::TreeStreamError* error = nullptr) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  tree::TreeStream stream{};
  tree::TreeStreamError e{};
  bool ok = tree::read_tree_stream(data, bytes.size(), &stream, &e);
  tree::TreeStream for_build{};
  tree::TreeStreamError build_error{};
  bool build_ok = tree::read_tree_stream_for(data, bytes.size(), tree::ReadFor::FaithfulPrint, &for_build,
                                             &build_error);
  EXPECT_EQ(build_ok, ok);
  EXPECT_EQ(build_error.code, e.code);
  EXPECT_EQ(build_error.node_id, e.node_id);
  EXPECT_EQ(build_error.kind, e.kind);
  EXPECT_EQ(build_error.slot, e.slot);
  EXPECT_EQ(build_error.found_kind, e.found_kind);
  EXPECT_EQ(build_error.offset, e.offset);
  if (error != nullptr) *error = e;
  if (ok) {
    EXPECT_EQ(e.code, 0u);
    // A stream that reads prints in both modes.
    for (uint8_t mode : {tree::kPrintFormatted, tree::kPrintFaithful}) {
      for (uint64_t f = 0; f < stream.file_count; f++) {
        tree::SourceOut out{};
        EXPECT_TRUE(tree::print_source(&stream.files[f].tree, mode, bytes.size(), &out));
        if (mode == tree::kPrintFaithful && f < for_build.file_count) {
          tree::SourceOut built{};
          EXPECT_TRUE(tree::print_source(&for_build.files[f].tree, mode, bytes.size(), &built));
          EXPECT_EQ(printed_text(built), printed_text(out));
          EXPECT_EQ(printed_tokens(built), printed_tokens(out));
          tree::source_out_release(&built);
        }
        tree::source_out_release(&out);
      }
    }
    tree::free_tree_stream(&stream);
    tree::free_tree_stream(&for_build);
    return "";
  }
  EXPECT_EQ(stream.file_count, 0u);
  EXPECT_EQ(stream.arena.base, nullptr);
  uint8_t space[512];
  bufio::Writer w{};
  bufio::stderr_writer(&w, space);
  testing::internal::CaptureStderr();
  tree::print_stream_error(mem::lit("s.zrtree"), &e, &w);
  return testing::internal::GetCapturedStderr();
}

std::string truncated(std::string s, size_t n) { return s.substr(0, n); }

struct Case {
  const char* what;
  std::string bytes;
  std::string line;
};

// The unary chain FILE -> D_CONST -> UNARY x n -> INT: the INT's depth is
// n + 3.
std::vector<Node> unary_chain(uint32_t n) {
  std::vector<Node> nodes;
  nodes.push_back(const_decl(1, 2));
  for (uint32_t i = 0; i < n; i++) nodes.push_back(Node{2 + i, UNARY, "-", {Child{0, 0, 3 + i}}});
  nodes.push_back(Node{2 + n, INT, "1"});
  nodes.push_back(file_node({1}));
  return nodes;
}

// A file of 300 nodes of `kind` with text `text` (declarations, or
// constants' values), the last with `flags` and `comment`: the texts of the
// later ones are met in an earlier block of records.
std::string met_before(uint8_t kind, const char* text, uint8_t flags, const char* comment) {
  std::vector<Node> nodes;
  std::vector<uint32_t> decls;
  for (uint32_t i = 1; i <= 300; i++) nodes.push_back(Node{i, kind, text, {}, i == 300 ? flags : uint8_t{0},
                                                           i == 300 ? comment : ""});
  for (uint32_t i = 1; i <= 300; i++) {
    if (kind == D_USE) {
      decls.push_back(i);
    } else {
      nodes.push_back(const_decl(300 + i, i));
      decls.push_back(300 + i);
    }
  }
  nodes.push_back(file_node(decls));
  return stream_of(nodes, kRoot);
}

TEST(TreeStream, EveryErrorCodeGivesItsLine) {
  std::string ok_head = header(1);
  u32(&ok_head, 0);
  const uint64_t after_counts = header(1).size();
  const std::string at_counts = " at byte " + std::to_string(after_counts);
  const std::string at_record = " at byte " + std::to_string(after_counts + 4);
  // The offset of node i of a file after the 1-file header: the record's
  // name, root and count fields come first.
  auto node_at = [&](const std::vector<Node>& nodes, size_t i) {
    uint64_t at = after_counts + 4 + 4 + 4 + 4 + 4;
    for (size_t k = 0; k < i; k++) at += node_record(nodes[k]).size();
    return " at byte " + std::to_string(at);
  };
  std::string kind_table_typo = stream_of({file_node({})}, kRoot);
  kind_table_typo[10 + 2 + 4] = 'X';  // "IDENX": the first entry
  std::string two_files = header(2);
  u32(&two_files, 0);
  two_files += file_record("m.zr", kRoot, {file_node({})}) + file_record("m.zr", kRoot, {file_node({})});
  std::string long_text = std::string(65537, 'a');
  std::vector<Node> bad_kind = {Node{5, 61, ""}, file_node({})};
  std::vector<Node> zero_id = {Node{0, IDENT, "x"}, file_node({})};
  std::vector<Node> same_id = {Node{5, IDENT, "x"}, Node{5, IDENT, "y"}, file_node({})};
  std::vector<Node> long_node = {Node{5, STR, long_text}, file_node({})};
  std::string trailing = stream_of({file_node({})}, kRoot) + "x";
  std::string no_files = header(0);
  u32(&no_files, 0);
  std::string type_index = stream_of({Node{5, TRUE, "", {}, 0, "", 9}, file_node({})}, kRoot);
  std::vector<Node> one_use = {Node{5, D_USE, "a"}, file_node({5})};
  std::string short_kid = stream_of(one_use, kRoot);
  short_kid.resize(short_kid.size() - 1);

  std::vector<Case> cases = {
      {"5 bytes", "ZRTR\x04", "s.zrtree: error: not a tree stream (the magic is not ZRTR)\n"},
      {"version 3", std::string("ZRTR\x03\x00xxxx", 10), "s.zrtree: error: unsupported tree stream version at byte 4\n"},
      {"flags 2", "ZRTR\x04\x02xxxx", "s.zrtree: error: unsupported tree stream flags at byte 5\n"},
      {"counts cut", truncated(header(1), header(1).size() - 2),
       "s.zrtree: error: the tree stream is truncated at byte " + std::to_string(header(1).size() - 4) + "\n"},
      {"257 files", header(257) + std::string(4000, '\0'),
       "s.zrtree: error: too many files in the tree stream" + at_counts + "\n"},
      {"empty name", ok_head + file_record("", kRoot, {file_node({})}),
       "s.zrtree: error: a file name must be 1 to 4096 printable ASCII bytes" + at_record + "\n"},
      {"same name", two_files, "s.zrtree: error: two files have the same name at byte " +
                                   std::to_string(after_counts + 4 + file_record("m.zr", kRoot, {file_node({})}).size()) +
                                   "\n"},
      {"no nodes", ok_head + file_record("m.zr", kRoot, {}) + std::string(40, '\0'),
       "s.zrtree: error: too many nodes in a file" + at_record + "\n"},
      {"kind 61", stream_of(bad_kind, kRoot),
       "s.zrtree: error: unknown node kind" + node_at(bad_kind, 0) + " [node 5]\n"},
      {"wr and out", stream_of({Node{5, PARAM, "p", {}, 3}, file_node({})}, kRoot),
       "s.zrtree: error: flags the node kind does not have (`PARAM`) [node 5]\n"},
      {"kind table", kind_table_typo,
       "s.zrtree: error: the kind table does not agree with the compiler at byte 17\n"},
      {"id 0", stream_of(zero_id, kRoot), "s.zrtree: error: a node id is zero" + node_at(zero_id, 0) + "\n"},
      {"same id", stream_of(same_id, kRoot),
       "s.zrtree: error: node ids are not in ascending order" + node_at(same_id, 1) + " [node 5]\n"},
      {"missing child", stream_of({file_node({99})}, kRoot),
       "s.zrtree: error: a slot refers to a node that does not exist (`FILE`, slot `declarations`) [node 100000]\n"},
      {"if without then",
       stream_of({Node{5, IF, "", {Child{0, 0, 6}}}, Node{6, TRUE, ""}, file_node({})}, kRoot),
       "s.zrtree: error: a slot holds the wrong number of nodes (`IF`, slot `then`) [node 5]\n"},
      {"ident as declaration", stream_of({Node{5, IDENT, "x"}, file_node({5})}, kRoot),
       "s.zrtree: error: a slot does not take this kind of node (`FILE`, slot `declarations`, found `IDENT`) "
       "[node 100000]\n"},
      {"mode without modes", stream_of({Node{5, D_USE, "a"}, [] {
                                          Node f = file_node({});
                                          f.children.push_back(Child{0, 1, 5});
                                          return f;
                                        }()},
                                       kRoot),
       "s.zrtree: error: an access mode the slot does not take (`FILE`, slot `declarations`) [node 100000]\n"},
      {"root is a block", stream_of({Node{5, BLOCK, ""}, file_node({})}, 5),
       "s.zrtree: error: the root is missing or is not a file node [node 5]\n"},
      {"child of two slots", stream_of({Node{5, D_USE, "a"}, file_node({5, 5})}, kRoot),
       "s.zrtree: error: a node is the child of two slots [node 5]\n"},
      {"stray node", stream_of({Node{5, D_USE, "a"}, file_node({})}, kRoot),
       "s.zrtree: error: a node cannot be reached from the root (a cycle or a stray node) [node 5]\n"},
      {"depth 1025", stream_of(unary_chain(1022), kRoot),
       "s.zrtree: error: the tree is nested too deeply [node 1024]\n"},
      {"minus in an INT", stream_of({Node{5, INT, "-1"}, file_node({})}, kRoot),
       "s.zrtree: error: the text of the node is not valid for its kind (`INT`) [node 5]\n"},
      {"comment on IDENT", stream_of({Node{5, IDENT, "x", {}, 0, "note"}, file_node({})}, kRoot),
       "s.zrtree: error: a comment is not allowed here or is not printable ASCII (`IDENT`) [node 5]\n"},
      {"comment byte 0x80", stream_of({Node{5, D_USE, "a", {}, 0, "\x80"}, file_node({5})}, kRoot),
       "s.zrtree: error: a comment is not allowed here or is not printable ASCII [node 5]\n"},
      {"comment on a reached IDENT",
       stream_of({const_decl(1, 2), Node{2, IDENT, "x", {}, 0, "note"}, file_node({1})}, kRoot),
       "s.zrtree: error: a comment is not allowed here or is not printable ASCII (`IDENT`) [node 2]\n"},
      {"comment byte 0x7F on its second line", stream_of({Node{5, D_USE, "a", {}, 0, "ok\n\x7f"}, file_node({5})}, kRoot),
       "s.zrtree: error: a comment is not allowed here or is not printable ASCII [node 5]\n"},
      {"comment with an empty line and a tab", stream_of({Node{5, D_USE, "a", {}, 0, "\n\tx"}, file_node({5})}, kRoot),
       ""},
      // The same text met in an earlier block of records: the text needs
      // no look, the comment or the flags still do.
      {"comment byte 0x80 on a name met before", met_before(D_USE, "a", 0, "\x80"),
       "s.zrtree: error: a comment is not allowed here or is not printable ASCII [node 300]\n"},
      {"comment on an IDENT met before", met_before(IDENT, "x", 0, "note"),
       "s.zrtree: error: a comment is not allowed here or is not printable ASCII (`IDENT`) [node 300]\n"},
      {"flags on an INT met before", met_before(INT, "1", 1, ""),
       "s.zrtree: error: flags the node kind does not have (`INT`) [node 300]\n"},
      {"one more byte", trailing,
       "s.zrtree: error: bytes after the last file at byte " + std::to_string(trailing.size() - 1) + "\n"},
      {"no file", no_files, "s.zrtree: error: the stream holds no file" + at_counts + "\n"},
      {"let without type or value", stream_of({Node{5, LET, "x"}, file_node({})}, kRoot),
       "s.zrtree: error: the node breaks a rule of its kind (`LET`) [node 5]\n"},
      {"slot 2 of an IDENT", stream_of({Node{5, IDENT, "x", {Child{2, 0, 100}}}, file_node({})}, kRoot),
       "s.zrtree: error: a child names a slot the kind does not have (`IDENT`) [node 5]\n"},
      {"type index without the flag", type_index, "s.zrtree: error: a type index is out of range [node 5]\n"},
      {"text of 65537 bytes", stream_of(long_node, kRoot),
       "s.zrtree: error: a length is over the limit" + node_at(long_node, 0) + " [node 5]\n"},
      {"dot-dot in a name", ok_head + file_record("a/../b.zr", kRoot, {file_node({})}),
       "s.zrtree: error: a file name must stay inside the module map: no drive, no backslash, no leading slash, no "
       "`.` or `..` part" +
           at_record + "\n"},
      {"spread before the last argument",
       stream_of({Node{5, CALL, "", {Child{0, 0, 6}, Child{1, 3, 7}, Child{1, 0, 8}}}, Node{6, IDENT, "f"},
                  Node{7, IDENT, "a"}, Node{8, IDENT, "b"}, file_node({})},
                 kRoot),
       "s.zrtree: error: a spread argument must be last (`CALL`, slot `args`) [node 5]\n"},
      {"child entries cut", short_kid,
       "s.zrtree: error: the tree stream is truncated" + node_at(one_use, 1) + " [node 100000]\n"},
  };
  std::vector<uint32_t> seen(33, 0);
  for (const Case& c : cases) {
    tree::TreeStreamError e{};
    EXPECT_EQ(read_line(c.bytes, &e), c.line) << c.what;
    if (e.code < seen.size()) seen[e.code] = 1;
  }
  for (uint32_t code = 1; code <= 32; code++) {
    if (code != 27) {
      EXPECT_EQ(seen[code], 1u) << "no case for code " << code;
    }
  }
}

TEST(TreeStream, EdgesTheFormatAccepts) {
  std::string two_names = header(1, 1, 2);
  u32(&two_names, 0);
  u32(&two_names, 1);
  two_names += "T";
  two_names += file_record("dir/m.zr", kRoot, {const_decl(1, 5), Node{5, TRUE, "", {}, 0, "", 9}, file_node({1})});
  std::vector<Case> accepted = {
      {"depth 1024", stream_of(unary_chain(1021), kRoot), ""},
      {"text of 65536 bytes",
       stream_of({const_decl(1, 5), Node{5, STR, "\"" + std::string(65534, 'a') + "\""}, file_node({1})}, kRoot), ""},
      {"spread last", stream_of({const_decl(1, 5), Node{5, CALL, "", {Child{0, 0, 6}, Child{1, 0, 7}, Child{1, 3, 8}}},
                                 Node{6, IDENT, "f"}, Node{7, IDENT, "a"}, Node{8, IDENT, "b"}, file_node({1})},
                                kRoot),
       ""},
      {"type index with flag bit 0 and two names", two_names, ""},
      // The child count comes after the comment, not where an empty
      // comment would leave it.
      {"comment on a node with children",
       stream_of({Node{1, D_CONST, "c", {Child{1, 0, 5}}, 0, "\n"}, Node{5, INT, "1"}, file_node({1})}, kRoot), ""},
      {"empty file", stream_of({file_node({})}, kRoot), ""},
  };
  for (const Case& c : accepted) EXPECT_EQ(read_line(c.bytes), c.line) << c.what;
  // The same type index with the flag but one type name is refused.
  std::string one_name = header(1, 1, 1);
  u32(&one_name, 0);
  one_name += file_record("m.zr", kRoot, {const_decl(1, 5), Node{5, TRUE, "", {}, 0, "", 9}, file_node({1})});
  EXPECT_EQ(read_line(one_name), "s.zrtree: error: a type index is out of range [node 5]\n");
}

// A kind without a payload takes no text, whatever its length: also none
// of the lengths whose texts the quick reading looks up among those known.
TEST(TreeStream, KindWithoutPayloadTakesNoText) {
  for (size_t len : {1, 2, 8, 9, 13, 14, 15}) {
    std::string bytes = stream_of({const_decl(1, 5), Node{5, TRUE, std::string(len, 'a')}, file_node({1})}, kRoot);
    EXPECT_EQ(read_line(bytes), "s.zrtree: error: the text of the node is not valid for its kind (`TRUE`) [node 5]\n")
        << len;
  }
}

// Comments: each line of the stored text becomes "// " + line, an empty
// piece "//", and a final line feed one more "//".
TEST(TreeStream, CommentLinesComeBackWithTheirBlank) {
  std::string bytes = stream_of({Node{1, D_USE, "a", {}, 0, "one\n\n  two\n"}, file_node({1})}, kRoot);
  tree::TreeStream stream{};
  tree::TreeStreamError e{};
  ASSERT_TRUE(tree::read_tree_stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &stream, &e));
  const tree::TreeFile* t = &stream.files[0].tree;
  ASSERT_EQ(t->comment_line_count[0], 4u);
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < 4; i++) {
    mem::Bytes line = tree::tree_comment_text(t, t->first_comment_line[0] + i);
    lines.emplace_back(reinterpret_cast<const char*>(line.ptr), line.len);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"// one", "//", "//   two", "//"}));
  tree::SourceOut out{};
  ASSERT_TRUE(tree::print_source(t, tree::kPrintFormatted, bytes.size(), &out));
  mem::Bytes text = mem::buffer_bytes(&out.text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.ptr), text.len), "// one\n//\n//   two\n//\nuse a;\n");
  tree::source_out_release(&out);
  tree::free_tree_stream(&stream);
}

// A stream with several faults is refused for the one the order of the
// checks meets first: every record's lengths, kinds and ids before a child
// entry's slot, the decoding before any check of the tree, the node checks
// node by node (all of a node's before the next node's), all node checks
// before the kind rules, and those before the shape.
TEST(TreeStream, FirstOfSeveralFaultsIsReported) {
  auto at_node = [](const std::vector<Node>& nodes, size_t i) {
    uint64_t at = header(1).size() + 4 + 4 + 4 + 4 + 4;
    for (size_t k = 0; k < i; k++) at += node_record(nodes[k]).size();
    return " at byte " + std::to_string(at);
  };
  // Node 5 names slot 3 of a D_CONST (it has 2); the records after it are
  // then still checked, and their faults come first.
  Node bad_slot{5, D_CONST, "c", {Child{3, 0, 6}}};
  std::vector<Node> then_kind = {bad_slot, Node{6, IDENT, "x"}, Node{7, 61, ""}, file_node({5})};
  std::vector<Node> then_long = {bad_slot, Node{6, STR, std::string(65537, 'a')}, file_node({5})};
  std::vector<Node> then_order = {bad_slot, Node{9, IDENT, "x"}, Node{8, IDENT, "y"}, file_node({5})};
  std::string then_cut = stream_of({bad_slot, Node{6, IDENT, "x"}, file_node({5})}, kRoot);
  then_cut.resize(then_cut.size() - 3);
  std::vector<Node> cut_nodes = {bad_slot, Node{6, IDENT, "x"}, file_node({5})};
  // The same comment overflowing the room reserved before sizing, then a
  // kind the reader does not know.
  std::string many_lines;
  for (int i = 0; i < 300; i++) many_lines += "line\n";
  std::vector<Node> lines_then_kind = {Node{5, D_USE, "a", {}, 0, many_lines}, Node{6, 61, ""}, file_node({5})};
  std::vector<Case> cases = {
      {"bad slot, then an unknown kind", stream_of(then_kind, kRoot),
       "s.zrtree: error: unknown node kind" + at_node(then_kind, 2) + " [node 7]\n"},
      {"bad slot, then a text over the limit", stream_of(then_long, kRoot),
       "s.zrtree: error: a length is over the limit" + at_node(then_long, 1) + " [node 6]\n"},
      {"bad slot, then ids out of order", stream_of(then_order, kRoot),
       "s.zrtree: error: node ids are not in ascending order" + at_node(then_order, 2) + " [node 8]\n"},
      {"bad slot, then the stream cut", then_cut,
       "s.zrtree: error: the tree stream is truncated" + at_node(cut_nodes, 2) + " [node 100000]\n"},
      {"bad slot, then a bad text", stream_of({bad_slot, Node{6, INT, "-1"}, file_node({5})}, kRoot),
       "s.zrtree: error: a child names a slot the kind does not have (`D_CONST`) [node 5]\n"},
      {"many comment lines, then an unknown kind", stream_of(lines_then_kind, kRoot),
       "s.zrtree: error: unknown node kind" + at_node(lines_then_kind, 1) + " [node 6]\n"},
      {"a missing child before a later node's bad text",
       stream_of({const_decl(1, 99), Node{5, IDENT, "fn"}, file_node({1})}, kRoot),
       "s.zrtree: error: a slot refers to a node that does not exist (`D_CONST`, slot `value`) [node 1]\n"},
      {"a bad text before a later node's missing child",
       stream_of({Node{1, IDENT, "fn"}, const_decl(2, 99), file_node({2})}, kRoot),
       "s.zrtree: error: the text of the node is not valid for its kind (`IDENT`) [node 1]\n"},
      {"flags before a bad text of the same node", stream_of({Node{5, INT, "-1", {}, 1}, file_node({})}, kRoot),
       "s.zrtree: error: flags the node kind does not have (`INT`) [node 5]\n"},
      {"a literal's text before its comment", stream_of({Node{5, INT, "-1", {}, 0, "c"}, file_node({})}, kRoot),
       "s.zrtree: error: the text of the node is not valid for its kind (`INT`) [node 5]\n"},
      {"a kind rule before a later node's bad text",
       stream_of({Node{1, LET, "x"}, Node{5, IDENT, "if"}, file_node({})}, kRoot),
       "s.zrtree: error: the text of the node is not valid for its kind (`IDENT`) [node 5]\n"},
      {"a kind rule before the shape", stream_of({Node{1, LET, "x"}, Node{5, D_USE, "a"}, file_node({})}, kRoot),
       "s.zrtree: error: the node breaks a rule of its kind (`LET`) [node 1]\n"},
      {"two nodes holding each other, out of reach",
       stream_of({Node{3, UNARY, "-", {Child{0, 0, 4}}}, Node{4, UNARY, "-", {Child{0, 0, 3}}}, file_node({})},
                 kRoot),
       "s.zrtree: error: a node cannot be reached from the root (a cycle or a stray node) [node 3]\n"},
      {"a cycle below a reached node",
       stream_of({const_decl(1, 3), Node{3, UNARY, "-", {Child{0, 0, 4}}}, Node{4, UNARY, "-", {Child{0, 0, 3}}},
                  file_node({1})},
                 kRoot),
       "s.zrtree: error: a node is the child of two slots [node 3]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_line(c.bytes), c.line) << c.what;
}

// The depth limit whichever way the ids run: parents before their children
// (the chain of unary_chain) and children before their parents, as `tree`
// writes them.
TEST(TreeStream, DepthLimitWithChildrenNumberedFirst) {
  // FILE -> D_CONST -> UNARY x n -> INT with ids from the INT upwards: the
  // INT's depth is n + 3.
  auto chain = [](uint32_t n) {
    std::vector<Node> nodes;
    nodes.push_back(Node{1, INT, "1"});
    for (uint32_t i = 0; i < n; i++) nodes.push_back(Node{2 + i, UNARY, "-", {Child{0, 0, 1 + i}}});
    nodes.push_back(const_decl(2 + n, 1 + n));
    nodes.push_back(file_node({2 + n}));
    return nodes;
  };
  EXPECT_EQ(read_line(stream_of(chain(1021), kRoot)), "");
  EXPECT_EQ(read_line(stream_of(chain(1022), kRoot)), "s.zrtree: error: the tree is nested too deeply [node 1]\n");
}

// Child entries need not come slot by slot: each slot takes its entries in
// stream order, access modes with them, as if they had been sorted.
TEST(TreeStream, ChildEntriesOutOfSlotOrderAreGrouped) {
  auto slot_words = [](const std::string& bytes) {
    tree::TreeStream stream{};
    tree::TreeStreamError e{};
    std::vector<uint32_t> words;
    EXPECT_TRUE(tree::read_tree_stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &stream, &e));
    if (stream.file_count == 0) return words;
    const tree::TreeFile* t = &stream.files[0].tree;
    // The CALL is node 1 (id 5): slot 0 the callee, slot 1 the arguments.
    for (uint32_t s = 0; s < 2; s++) {
      words.push_back(tree::tree_slot_count(t, 1, s));
      for (uint32_t i = 0; i < tree::tree_slot_count(t, 1, s); i++) words.push_back(tree::tree_slot_word(t, 1, s, i));
    }
    tree::free_tree_stream(&stream);
    return words;
  };
  auto call = [](std::vector<Child> children) {
    return stream_of({const_decl(1, 5), Node{5, CALL, "", children}, Node{6, IDENT, "f"}, Node{7, IDENT, "a"},
                      Node{8, IDENT, "b"}, file_node({1})},
                     kRoot);
  };
  // Node indexes: 2 is f, 3 is a, 4 is b; b is passed `wr` (mode 1).
  std::vector<uint32_t> want = {1, 2, 2, 3, 4 | 1u << 30};
  EXPECT_EQ(slot_words(call({Child{0, 0, 6}, Child{1, 0, 7}, Child{1, 1, 8}})), want);
  EXPECT_EQ(slot_words(call({Child{1, 0, 7}, Child{0, 0, 6}, Child{1, 1, 8}})), want);
  EXPECT_EQ(slot_words(call({Child{1, 0, 7}, Child{1, 1, 8}, Child{0, 0, 6}})), want);
}

// A file whose comment lines outgrow the room the reader first reserves is
// read again after a sizing pass, every line kept.
TEST(TreeStream, ManyCommentLinesAreAllKept) {
  std::string comment;
  for (int i = 0; i < 500; i++) comment += "c" + std::to_string(i) + (i + 1 < 500 ? "\n" : "");
  std::string bytes = stream_of({Node{1, D_USE, "a", {}, 0, comment}, Node{2, D_USE, "b", {}, 0, "last"},
                                 file_node({1, 2})},
                                kRoot);
  tree::TreeStream stream{};
  tree::TreeStreamError e{};
  ASSERT_TRUE(tree::read_tree_stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &stream, &e));
  const tree::TreeFile* t = &stream.files[0].tree;
  ASSERT_EQ(t->comment_line_count[0], 500u);
  ASSERT_EQ(t->comment_line_count[1], 1u);
  for (uint32_t i = 0; i < 500; i++) {
    mem::Bytes line = tree::tree_comment_text(t, t->first_comment_line[0] + i);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.ptr), line.len), "// c" + std::to_string(i));
  }
  mem::Bytes last = tree::tree_comment_text(t, t->first_comment_line[1]);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.ptr), last.len), "// last");
  tree::free_tree_stream(&stream);
}

// Names and paths: every keyword is refused as a name and as a part of a
// path, words that only look like one are names; literal texts are judged
// by their kind even when the same text came before under another kind.
TEST(TreeStream, KeywordsAndLiteralTextsByKind) {
  auto ident = [](const std::string& text) { return stream_of({Node{5, IDENT, text}, file_node({})}, kRoot); };
  auto path = [](const std::string& text) {
    return stream_of({Node{1, LET, "x", {Child{0, 0, 5}}}, Node{5, T_NAME, text}, file_node({})}, kRoot);
  };
  const std::string bad_ident = "s.zrtree: error: the text of the node is not valid for its kind (`IDENT`) [node 5]\n";
  const std::string bad_path = "s.zrtree: error: the text of the node is not valid for its kind (`T_NAME`) [node 5]\n";
  const std::string stray =
      "s.zrtree: error: a node cannot be reached from the root (a cycle or a stray node) [node 1]\n";
  mem::Bytes list = tree::keyword_list();
  int keywords = 0;
  for (uint64_t i = 0;; i++) {
    mem::Bytes w = tree::schema_word(list, i);
    if (w.len == 0) break;
    std::string k(reinterpret_cast<const char*>(w.ptr), w.len);
    keywords++;
    EXPECT_EQ(read_line(ident(k)), bad_ident) << k;
    EXPECT_EQ(read_line(path("m." + k)), bad_path) << k;
    // One letter more or an uppercase first letter: a name (the LET then
    // only breaks its rule, which comes after the text checks).
    EXPECT_NE(read_line(ident(k + "x")), bad_ident) << k;
    EXPECT_NE(read_line(ident("X" + k.substr(1))), bad_ident) << k;
    EXPECT_EQ(read_line(path(k + "s.t")), stray) << k;
  }
  EXPECT_EQ(keywords, 32);
  for (const char* name : {"x", "_", "abcdefg", "abcdefgh", "in_", "Fn", "a1"}) {
    EXPECT_NE(read_line(ident(name)), bad_ident) << name;
  }
  for (const char* text : {"", "1x", "a.b", "a-b", "a b"}) EXPECT_EQ(read_line(ident(text)), bad_ident) << text;
  for (const char* text : {"a..b", ".a", "a.", "a.1"}) EXPECT_EQ(read_line(path(text)), bad_path) << text;
  // A path's verdict is never taken for a name of the same text: a sound
  // file but for its last name.
  auto type_then_name = [](const std::string& text) {
    return stream_of({Node{1, T_NAME, text}, Node{2, FIELDDECL, "f", {Child{0, 0, 1}}},
                      Node{3, D_REC, "R", {Child{1, 0, 2}}}, Node{4, IDENT, text}, const_decl(5, 4), file_node({3, 5})},
                     kRoot);
  };
  EXPECT_EQ(read_line(type_then_name("m")), "");
  for (const char* text : {"m.t", "a.b.c"}) {
    EXPECT_EQ(read_line(type_then_name(text)),
              "s.zrtree: error: the text of the node is not valid for its kind (`IDENT`) [node 4]\n")
        << text;
  }
  // "1" is an INT's text, not a FLOAT's; "1.5" the other way round; the
  // verdict of one kind is never taken for the other.
  auto literals = [](std::vector<std::pair<uint8_t, std::string>> texts) {
    std::vector<Node> nodes;
    std::vector<uint32_t> decls;
    uint32_t id = 1;
    for (const auto& [kind, text] : texts) {
      nodes.push_back(const_decl(id, id + 1));
      nodes.push_back(Node{id + 1, kind, text});
      decls.push_back(id);
      id += 2;
    }
    nodes.push_back(file_node(decls));
    return stream_of(nodes, kRoot);
  };
  EXPECT_EQ(read_line(literals({{INT, "1"}, {FLOAT, "1.5"}, {INT, "1"}, {FLOAT, "2.0"}})), "");
  EXPECT_EQ(read_line(literals({{INT, "1"}, {INT, "1"}, {FLOAT, "1"}})),
            "s.zrtree: error: the text of the node is not valid for its kind (`FLOAT`) [node 6]\n");
  EXPECT_EQ(read_line(literals({{FLOAT, "1.5"}, {INT, "1.5"}})),
            "s.zrtree: error: the text of the node is not valid for its kind (`INT`) [node 4]\n");
  // Texts judged under one kind and then another: whichever remembered
  // verdicts meet, each kind gets its own.
  int refused = 0;
  for (int k = 0; k < 500; k++) {
    std::string text = std::to_string(k);
    refused += read_line(literals({{INT, text}, {FLOAT, text}})) ==
               "s.zrtree: error: the text of the node is not valid for its kind (`FLOAT`) [node 4]\n";
  }
  EXPECT_EQ(refused, 500);
  EXPECT_EQ(read_line(literals({{STR, "\"a\""}, {STR, "\"a"}})),
            "s.zrtree: error: the text of the node is not valid for its kind (`STR`) [node 4]\n");
}

// INT and FLOAT texts of digits, '_' and a dot and their near misses; names
// after a name that shares their first bytes: texts of 9 to 16 bytes are
// remembered by both halves, so a verdict never passes to a text that
// differs only in its second half.
TEST(TreeStream, IntegerAndLongNameTexts) {
  auto one = [](uint8_t kind, const std::string& text) {
    return stream_of({const_decl(1, 2), Node{2, kind, text}, file_node({1})}, kRoot);
  };
  const std::string bad_int = "s.zrtree: error: the text of the node is not valid for its kind (`INT`) [node 2]\n";
  struct IntCase {
    const char* text;
    bool ok;
  };
  const IntCase ints[] = {
      {"0", true},         {"007", true},          {"1_000", true},      {"9__", true},
      {"123456789", true}, {"1234567890123456", true}, {"12345678901234567890", true}, {"0x1f", true},
      {"_1", false},       {"1a", false},          {"1.", false},        {"1.5", false},
      {"1e5", false},      {"-1", false},          {"1 ", false},        {"1_000_000_00a", false},
      {"0x", false},       {"", false},
  };
  for (const IntCase& c : ints) EXPECT_EQ(read_line(one(INT, c.text)), c.ok ? "" : bad_int) << c.text;
  const std::string bad_float =
      "s.zrtree: error: the text of the node is not valid for its kind (`FLOAT`) [node 2]\n";
  const IntCase floats[] = {
      {"1.5", true},   {"0.25", true},  {"1_0.5_0", true}, {"12345678.87654321", true}, {"1.5e3", true},
      {"1e5", true},   {"1", false},    {"1.", false},     {".5", false},               {"1._5", false},
      {"1.5.", false}, {"1.5x", false}, {"1..5", false},   {"0x1.5", false},            {"1.5 ", false},
  };
  for (const IntCase& c : floats) EXPECT_EQ(read_line(one(FLOAT, c.text)), c.ok ? "" : bad_float) << c.text;
  const std::string bad_ident = "s.zrtree: error: the text of the node is not valid for its kind (`IDENT`) [node 4]\n";
  // A sound tree but for the texts, so that no other fault hides a wrong
  // verdict.
  auto idents = [](const std::string& first, const std::string& second) {
    return stream_of({const_decl(1, 2), Node{2, IDENT, first}, const_decl(3, 4), Node{4, IDENT, second},
                      file_node({1, 3})},
                     kRoot);
  };
  // Lengths 9, 12, 14 (the longest remembered), 15, 16 and 17; the bad
  // byte in the second half.
  for (const std::string good : {"abcdefghi", "abcdefghijkl", "abcdefghijklmn", "abcdefghijklmno", "abcdefghijklmnop",
                                 "abcdefghijklmnopq"}) {
    std::string bad = good;
    bad[bad.size() - 2] = '-';
    EXPECT_EQ(read_line(idents(good, good)), "") << good;
    EXPECT_EQ(read_line(idents(good, bad)), bad_ident) << bad;
  }
}

}  // namespace

namespace {

// The node ids of the one file record of a written stream, in stream order.
std::vector<uint32_t> written_ids(const tree::StreamOut* out) {
  mem::Bytes b = mem::buffer_bytes(&out->bytes);
  auto word = [&](uint64_t at) {
    return uint32_t{b.ptr[at]} | uint32_t{b.ptr[at + 1]} << 8 | uint32_t{b.ptr[at + 2]} << 16 |
           uint32_t{b.ptr[at + 3]} << 24;
  };
  uint64_t at = 0;
  uint64_t name_len = word(at);
  at += 4 + name_len + 4;
  uint32_t count = word(at);
  at += 4;
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < count; i++) {
    ids.push_back(word(at));
    at += 26;
    at += 4 + word(at);  // text
    at += 4 + word(at);  // comment
    at += 4 + 6 * uint64_t{word(at)};
  }
  EXPECT_EQ(at, b.len);
  return ids;
}

}  // namespace

// `tree` numbers a node's children before it, except a few names (loop
// variables, enum variants) numbered after their parent. Children after
// their parent are found, leaves or not, and a node they make the child of
// two slots, a kind the slot does not take or an id without a node are
// refused as anywhere else.
TEST(TreeStream, ChildrenAfterTheirParents) {
  constexpr uint8_t D_ENUM = 52, NAME = 57;
  // The names of an enum after the FILE node itself, as `tree` writes them.
  std::vector<Node> names_last = {Node{5, D_ENUM, "E", {Child{1, 0, kRoot + 1}, Child{1, 0, kRoot + 2}}},
                                  file_node({5}), Node{kRoot + 1, NAME, "a"}, Node{kRoot + 2, NAME, "b"}};
  // A child after its parent that has a child itself.
  std::vector<Node> unary_later = {const_decl(1, 7), Node{6, INT, "1"}, Node{7, UNARY, "-", {Child{0, 0, 6}}},
                                   file_node({1})};
  struct Shape {
    const char* what;
    std::vector<Node> nodes;
    // Per node index: its slot 1's children as ids (D_ENUM and D_CONST keep
    // them in slot 1), and the id of the root.
    std::vector<std::vector<uint32_t>> slot1;
  };
  std::vector<Shape> accepted = {
      {"names after the root", names_last, {{kRoot + 1, kRoot + 2}, {}, {}, {}}},
      {"a unary after its constant", unary_later, {{7}, {}, {}, {}}},
  };
  for (const Shape& c : accepted) {
    std::string bytes = stream_of(c.nodes, kRoot);
    tree::TreeStream stream{};
    tree::TreeStreamError e{};
    ASSERT_TRUE(tree::read_tree_stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &stream, &e))
        << c.what << " code " << e.code;
    const tree::TreeFile* t = &stream.files[0].tree;
    EXPECT_EQ(t->id[t->root], kRoot) << c.what;
    for (size_t n = 0; n < c.slot1.size(); n++) {
      if (c.slot1[n].empty()) continue;
      tree::TreeNode node = static_cast<tree::TreeNode>(n);
      ASSERT_EQ(tree::tree_slot_count(t, node, 1), c.slot1[n].size()) << c.what;
      for (uint32_t i = 0; i < c.slot1[n].size(); i++) {
        EXPECT_EQ(t->id[tree::tree_slot_child(t, node, 1, i)], c.slot1[n][i]) << c.what << " child " << i;
        EXPECT_EQ(tree::tree_slot_word(t, node, 1, i) >> tree::kChildModeShift, 0u) << c.what;
      }
    }
    // The UNARY's own child, resolved too.
    if (c.nodes.size() == unary_later.size() && c.nodes[2].kind == UNARY) {
      EXPECT_EQ(t->id[tree::tree_slot_child(t, 2, 0, 0)], 6u) << c.what;
    }
    tree::free_tree_stream(&stream);
  }
  std::vector<Case> refused = {
      // With a stray name each, so that the children still number one less
      // than the nodes.
      {"two enums holding one later name",
       stream_of({Node{5, D_ENUM, "E", {Child{1, 0, 9}}}, Node{6, D_ENUM, "F", {Child{1, 0, 9}}}, Node{7, NAME, "s"},
                  Node{9, NAME, "a"}, file_node({5, 6})},
                 kRoot),
       "s.zrtree: error: a node is the child of two slots [node 9]\n"},
      {"a later name held again by a node after it",
       stream_of({Node{5, D_ENUM, "E", {Child{1, 0, 8}}}, Node{7, NAME, "s"}, Node{8, NAME, "a"},
                  Node{9, D_ENUM, "F", {Child{1, 0, 8}}}, file_node({5, 9})},
                 kRoot),
       "s.zrtree: error: a node is the child of two slots [node 8]\n"},
      {"a name held by a node after it, then by a node before it",
       stream_of({Node{5, D_ENUM, "E", {Child{1, 0, 8}}}, Node{6, NAME, "s"}, Node{8, NAME, "a"},
                  Node{9, D_ENUM, "F", {Child{1, 0, 8}}}, file_node({9, 5})},
                 kRoot),
       "s.zrtree: error: a node is the child of two slots [node 8]\n"},
      {"a later child of a kind the slot does not take",
       stream_of({Node{5, D_ENUM, "E", {Child{1, 0, 8}}}, Node{8, IDENT, "a"}, file_node({5})}, kRoot),
       "s.zrtree: error: a slot does not take this kind of node (`D_ENUM`, slot `variants`, found `IDENT`) "
       "[node 5]\n"},
      {"a later id without a node", stream_of({Node{5, D_ENUM, "E", {Child{1, 0, 8}}}, file_node({5})}, kRoot),
       "s.zrtree: error: a slot refers to a node that does not exist (`D_ENUM`, slot `variants`) [node 5]\n"},
      {"the root as a later child",
       stream_of({Node{5, D_ENUM, "E", {Child{1, 0, kRoot}}}, file_node({5})}, kRoot),
       "s.zrtree: error: a slot does not take this kind of node (`D_ENUM`, slot `variants`, found `FILE`) "
       "[node 5]\n"},
      {"a node held twice, a stray beside it",
       stream_of({Node{5, D_USE, "a"}, Node{6, D_USE, "b"}, file_node({5, 5})}, kRoot),
       "s.zrtree: error: a node is the child of two slots [node 5]\n"},
      {"a later leaf and a stray node",
       stream_of({Node{5, D_ENUM, "E", {Child{1, 0, 9}}}, Node{6, NAME, "s"}, Node{9, NAME, "a"}, file_node({5})},
                 kRoot),
       "s.zrtree: error: a node cannot be reached from the root (a cycle or a stray node) [node 6]\n"},
  };
  for (const Case& c : refused) EXPECT_EQ(read_line(c.bytes), c.line) << c.what;
}

// `tree` numbers a node's children right before it and mostly in slot
// order, but a tree need not be numbered so: children whose ids do not
// ascend slot by slot, a child numbered below another node no slot holds
// yet, and a node with children on both sides of its id are read as any
// tree, each slot word naming the child its entry names.
TEST(TreeStream, ChildrenInAnyIdOrder) {
  constexpr uint8_t D_ENUM = 52, NAME = 57;
  struct Shape {
    const char* what;
    std::vector<Node> nodes;
    // The node (by index, in id order) and slot whose children are checked,
    // and their ids.
    uint32_t node;
    uint32_t slot;
    std::vector<uint32_t> ids;
  };
  std::vector<Shape> shapes = {
      {"a callee numbered after its arguments",
       {Node{2, IDENT, "a"}, Node{3, IDENT, "b"}, Node{4, IDENT, "f"},
        Node{5, CALL, "", {Child{0, 0, 4}, Child{1, 0, 2}, Child{1, 1, 3}}}, const_decl(6, 5), file_node({6})},
       3,
       1,
       {2, 3}},
      {"declarations in falling id order", {Node{5, D_USE, "a"}, Node{6, D_USE, "b"}, file_node({6, 5})}, 2, 0, {6, 5}},
      {"arguments in falling id order",
       {Node{2, IDENT, "a"}, Node{3, IDENT, "b"}, Node{4, IDENT, "f"},
        Node{5, CALL, "", {Child{0, 0, 4}, Child{1, 0, 3}, Child{1, 0, 2}}}, const_decl(6, 5), file_node({6})},
       3,
       1,
       {3, 2}},
      {"a child below a node no slot holds yet",
       {Node{1, INT, "1"}, Node{2, INT, "2"}, Node{3, UNARY, "-", {Child{0, 0, 1}}}, const_decl(4, 3),
        const_decl(5, 2), file_node({4, 5})},
       4,
       1,
       {2}},
      {"children before and after their parent",
       {Node{3, NAME, "c"}, Node{4, NAME, "a"},
        Node{5, D_ENUM, "E", {Child{1, 0, 4}, Child{1, 0, kRoot + 1}, Child{1, 0, 3}}}, file_node({5}),
        Node{kRoot + 1, NAME, "b"}},
       2,
       1,
       {4, kRoot + 1, 3}},
  };
  for (const Shape& c : shapes) {
    std::string bytes = stream_of(c.nodes, kRoot);
    EXPECT_EQ(read_line(bytes), "") << c.what;
    tree::TreeStream stream{};
    tree::TreeStreamError e{};
    ASSERT_TRUE(tree::read_tree_stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &stream, &e))
        << c.what << " code " << e.code;
    const tree::TreeFile* t = &stream.files[0].tree;
    EXPECT_EQ(t->id[t->root], kRoot) << c.what;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < tree::tree_slot_count(t, c.node, c.slot); i++) {
      ids.push_back(t->id[tree::tree_slot_child(t, c.node, c.slot, i)]);
    }
    EXPECT_EQ(ids, c.ids) << c.what;
    tree::free_tree_stream(&stream);
  }
}

// A file whose node count announces more records than the stream holds:
// the records that are there may hold a longer text, or more child
// entries, than the room reserved for the whole file leaves (the bound
// holds only once every record is there). They are refused for the cut,
// and never written past their room (which ASan sees in its build).
TEST(TreeStream, RecordsOfACutFileBeyondItsRoom) {
  auto cut_file = [](const Node& first, uint32_t count) {
    std::string s = header(1);
    u32(&s, 0);
    u32(&s, 4);
    s += "m.zr";
    u32(&s, kRoot);
    u32(&s, count);
    std::string at = " at byte " + std::to_string(s.size() + node_record(first).size());
    return Case{"", s + node_record(first), "s.zrtree: error: the tree stream is truncated" + at + "\n"};
  };
  // Each record fills the stream: exactly 38 bytes a node announced for
  // the CALL, and far beyond the room the counts leave past the text area
  // and the comment arrays for both.
  Node long_text{5, STR, "\"" + std::string(3000, 'a') + "\""};
  Node many_args{5, CALL, "", {Child{0, 0, 6}}};
  for (uint32_t i = 0; i < 2526; i++) many_args.children.push_back(Child{1, 0, 7 + i});
  struct Cut {
    Node first;
    uint32_t count;
  };
  for (const Cut& cut : {Cut{long_text, 60}, Cut{many_args, 400}}) {
    Case c = cut_file(cut.first, cut.count);
    EXPECT_EQ(read_line(c.bytes), c.line) << cut.count;
  }
}

// A text's verdict depends on its kind: the same short text is a valid
// INT and an invalid IDENT, whichever comes first.
TEST(TreeStream, SameTextOtherKind) {
  std::vector<Case> cases = {
      {"INT 12, then IDENT 12",
       stream_of({const_decl(1, 2), Node{2, INT, "12"}, Node{3, IDENT, "12"}, file_node({1})}, kRoot),
       "s.zrtree: error: the text of the node is not valid for its kind (`IDENT`) [node 3]\n"},
      {"IDENT ab, then INT ab",
       stream_of({const_decl(1, 2), Node{2, IDENT, "ab"}, Node{3, INT, "ab"}, file_node({1})}, kRoot),
       "s.zrtree: error: the text of the node is not valid for its kind (`INT`) [node 3]\n"},
      {"eight bytes, then the same with one more",
       stream_of({const_decl(1, 2), Node{2, IDENT, "abcdefgh"}, Node{3, IDENT, "abcdefgh-"}, file_node({1})}, kRoot),
       "s.zrtree: error: the text of the node is not valid for its kind (`IDENT`) [node 3]\n"},
      {"a name, then the same bytes as a keyword's length",
       stream_of({const_decl(1, 2), Node{2, IDENT, "iff"}, Node{3, IDENT, "if"}, file_node({1})}, kRoot),
       "s.zrtree: error: the text of the node is not valid for its kind (`IDENT`) [node 3]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_line(c.bytes), c.line) << c.what;
  // Sound files but for the second text, so that the quick reading takes
  // them to the end and a verdict wrongly passed on is not caught later.
  struct Pair {
    const char* what;
    uint8_t first_kind;
    std::string first;
    uint8_t second_kind;
    std::string second;
    const char* kind_name;
  };
  const Pair pairs[] = {
      {"INT of 12 digits, then IDENT of the same", INT, "123456789012", IDENT, "123456789012", "IDENT"},
      {"IDENT of 14 bytes, then INT of the same", IDENT, "abcdefghijklmn", INT, "abcdefghijklmn", "INT"},
      {"INT 12, then IDENT 12", INT, "12", IDENT, "12", "IDENT"},
      {"a name, then the same bytes after a NUL", IDENT, "ab", IDENT, std::string("\0ab", 3), "IDENT"},
      {"fourteen bytes, then the same with one more", IDENT, "abcdefghijklmn", IDENT, "abcdefghijklmn-", "IDENT"},
  };
  for (const Pair& c : pairs) {
    std::string bytes = stream_of({const_decl(1, 2), Node{2, c.first_kind, c.first}, const_decl(3, 4),
                                   Node{4, c.second_kind, c.second}, file_node({1, 3})},
                                  kRoot);
    EXPECT_EQ(read_line(bytes), std::string("s.zrtree: error: the text of the node is not valid for its kind (`") +
                                    c.kind_name + "`) [node 4]\n")
        << c.what;
  }
}

// The writer emits nodes in ascending id order whatever order the tree
// holds them in: dense unique ids (ordered through a table of ids), ids
// too sparse for that table, and repeated ids (both by merge sort, which
// keeps equal ids in node order: told apart here by their start lines).
TEST(TreeStreamWriter, NodesGoOutInIdOrder) {
  tree::Schema schema;
  tree::schema_load(&schema);
  struct Case {
    const char* what;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> want;
  } cases[] = {
      {"dense", {4, 2, 7, 1, 3, 6, 5}, {1, 2, 3, 4, 5, 6, 7}},
      {"sparse", {900000, 3, 70000000, 1}, {1, 3, 900000, 70000000}},
      {"largest id", {0xFFFFFFFFu, 2}, {2, 0xFFFFFFFFu}},
      {"repeated", {5, 2, 5, 1, 2}, {1, 2, 2, 5, 5}},
  };
  for (const Case& c : cases) {
    tree::TreeFile t{};
    uint64_t n = c.ids.size();
    ASSERT_TRUE(tree::tree_file_init(&t, n, 1, 1, 1, 1));
    for (uint64_t i = 0; i < n; i++) {
      t.id[i] = c.ids[i];
      t.kind[i] = static_cast<uint8_t>(front::NodeKind::IDENT);
      t.start_line[i] = static_cast<uint32_t>(i + 1);
    }
    t.node_count = n;
    t.root = 0;
    tree::StreamOut out{};
    ASSERT_TRUE(tree::stream_out_init(&out, 16));
    ASSERT_TRUE(tree::write_tree_stream_file(&schema, &t, mem::lit("m.zr"), &out)) << c.what;
    EXPECT_EQ(written_ids(&out), c.want) << c.what;
    if (std::string(c.what) == "repeated") {
      // The two nodes of id 2 are nodes 1 and 4, of start lines 2 and 5.
      mem::Bytes b = mem::buffer_bytes(&out.bytes);
      uint64_t second = 4 + 4 + 4 + 4 + 38;  // the second record
      EXPECT_EQ(b.ptr[second + 10], 2u);
      EXPECT_EQ(b.ptr[second + 38 + 10], 5u);
    }
    tree::stream_out_release(&out);
    tree::tree_file_free(&t);
  }
}
}  // namespace tree_stream_test
