// The embedded standard library: the selection of a text by target and name,
// and the texts themselves, which must lex and parse cleanly for every
// target family and declare the API their module promises.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "front/lexer.h"
#include "front/parse_tree.h"
#include "front/std_select.h"
#include "runtime/mem.h"

namespace front {
namespace front_std_test {
namespace {

using config::TargetKind;

// The API test loops over this hand-written list, so a kind added to config::TargetKind gets no
// coverage there until it is added here too.
constexpr TargetKind kAllTargets[] = {
    TargetKind::WindowsX64, TargetKind::Wasm32,       TargetKind::Wasm64,     TargetKind::LinuxX64,
    TargetKind::LinuxArm64, TargetKind::LinuxRiscv64, TargetKind::MacosArm64,
};

// Copies by explicit length, so the embedded text needs no closing NUL.
std::string str(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

// Finds the table row by identity: it compares the pointer and length, not the content. Two groups
// holding equal text stay distinct, but a copy of a text matches no row and gives null.
const EmbeddedText* row_of(mem::Bytes text) {
  for (uint32_t i = 0; i < kEmbeddedTextCount; i++) {
    if (kEmbeddedTexts[i].bytes == text.ptr && kEmbeddedTexts[i].length == text.len) {
      return &kEmbeddedTexts[i];
    }
  }
  return nullptr;
}

// What parsing a text found: its problems, and the names it declares `pub`.
struct Parsed {
  // Counted from the token kinds after lexing, apart from the parser's own error list, so a
  // failure shows which stage objected.
  uint64_t err_tokens = 0;
  uint64_t parse_errors = 0;
  uint64_t generic_count = 0;
  // Set from the parser's failed flag, which is separate from its error count; a caller that wants
  // a clean parse checks both.
  bool failed = false;
  std::set<std::string> pub_names;
};

// Lexes a private copy of the text, parses the tokens, then walks the root list for names. It
// returns a value, so it can use EXPECT but not ASSERT, which needs a void function; a failed step
// is reported and the run goes on.
Parsed parse_text(mem::Bytes source) {
  Parsed out;
  std::vector<uint8_t> text(source.ptr, source.ptr + source.len);
  // Appends kSourcePadding zero bytes. The lexer and parser are still told source.len, so the
  // padding lies beyond the stated end of the text.
  text.resize(source.len + kSourcePadding, 0);
  // Room for one token per byte plus two more: a 10-byte text gets 12 slots, and an empty one
  // still gets 2.
  uint64_t n = source.len + 2;
  std::vector<TokenKind> kinds(n);
  std::vector<uint32_t> starts(n), ends(n);
  // The list borrows the storage of the three vectors, each passed with its capacity n, so they
  // must not be resized while the tokens or the tree are in use. The last 0 is the starting count.
  TokenList tokens{kinds.data(), n, starts.data(), n, ends.data(), n, 0};
  LexTables tables{};
  lex_tables_init(&tables);
  EXPECT_TRUE(lex(&tables, text.data(), source.len, &tokens));
  for (uint64_t i = 0; i < tokens.count; i++) {
    if (kinds[i] == TokenKind::Err) out.err_tokens++;
  }
  mem::Arena arena{};
  // The arena size is derived from the token count, so lexing has to come first.
  EXPECT_TRUE(mem::arena_init(&arena, parse_arena_size(tokens.count)));
  Parser parser{};
  EXPECT_TRUE(parser_init(&parser, &arena, tokens.count));
  // The parser gets the same buffer that the token offsets index, not the caller's bytes.
  parser.text = text.data();
  parser.text_len = source.len;
  parse_file(&parser, &tokens);
  out.failed = parser.failed != 0;
  out.parse_errors = parser.errors.count;
  out.generic_count = parser.generic_count;
  const ParseTree* t = &parser.tree;
  // Gives the spelling of token k, where k is a token index and not a byte offset; the end offset
  // is exclusive.
  auto token = [&](uint32_t k) {
    return std::string(reinterpret_cast<const char*>(text.data()) + starts[k], ends[k] - starts[k]);
  };
  // Walks the root's direct children, so a declaration nested inside another one is not collected.
  for (uint32_t i = 0; i < list_count(t, t->root); i++) {
    NodeIndex d = list_item(t, t->root, i);
    NodeKind kind = node_kind(t, d);
    if ((node_extra(t, d, 1) & kDeclPub) == 0) continue;
    // A constant keeps its name token in operand a, while functions, records and enums keep it in
    // extra slot 2. Other kinds of public declaration are passed over.
    if (kind == NodeKind::D_CONST) out.pub_names.insert(token(node_a(t, d)));
    if (kind == NodeKind::D_FN || kind == NodeKind::D_REC || kind == NodeKind::D_ENUM) {
      out.pub_names.insert(token(node_extra(t, d, 2)));
    }
  }
  // The tree lives in the arena, so this waits until the last node has been read. The names in the
  // result are string copies and survive it.
  mem::release(&arena);
  return out;
}

// The operations, records and constants each basic module offers on every
// target.
struct ModuleApi {
  const char* name;
  // Names that must be present. The test looks each one up and does not object to further public
  // names in the module.
  std::vector<std::string> pub;
};

const std::vector<ModuleApi>& basic_modules() {
  static const std::vector<ModuleApi> modules = {
      {"io", {"print", "eprint", "println", "print_u64"}},
      {"fmt", {"DEC_DIGITS", "HEX_DIGITS", "digits", "dec", "dec_signed", "hex"}},
      {"mem", {"Arena", "arena_init", "alloc", "reset", "release", "copy", "eq", "fill"}},
      {"bufio", {"Writer", "stdout_writer", "stderr_writer", "send", "flush", "write"}},
      {"sha256",
       {"DIGEST_SIZE", "BLOCK_SIZE", "HEX_SIZE", "State", "init", "update", "finish", "sha256",
        "hex"}},
  };
  return modules;
}

TEST(EmbeddedTexts, EveryTextIsCleanAscii) {
  // With an empty table the loop below would check nothing and the test would pass.
  ASSERT_GT(kEmbeddedTextCount, 0u);
  for (uint32_t i = 0; i < kEmbeddedTextCount; i++) {
    const EmbeddedText& t = kEmbeddedTexts[i];
    std::string name(t.name, t.name_length);
    SCOPED_TRACE(name);
    for (uint32_t k = 0; k < t.length; k++) {
      uint8_t c = t.bytes[k];
      // Accepts newline and 32 to 126, so a tab, a carriage return or byte 127 fails. ASSERT ends
      // the test at the first bad byte, and the cast prints it as a number instead of a character.
      ASSERT_TRUE(c == '\n' || (c >= 32 && c < 127)) << "byte " << k << " is " << int(c);
    }
    Parsed p = parse_text(mem::Bytes{t.bytes, t.length});
    EXPECT_FALSE(p.failed);
    EXPECT_EQ(p.err_tokens, 0u);
    EXPECT_EQ(p.parse_errors, 0u);
    EXPECT_EQ(p.generic_count, 0u);
  }
}

TEST(EmbeddedTexts, AGroupHoldsEachNameOnce) {
  std::set<std::pair<int, std::string>> seen;
  for (uint32_t i = 0; i < kEmbeddedTextCount; i++) {
    const EmbeddedText& t = kEmbeddedTexts[i];
    std::string name(t.name, t.name_length);
    // The key is the pair of group and name: "io" may appear once under Linux and again under
    // Wasm, but a second "io" within one group makes insert report false.
    EXPECT_TRUE(seen.insert({static_cast<int>(t.group), name}).second) << name;
  }
}

TEST(EmbeddedTexts, BasicModulesParseAndOfferTheirApiOnEveryTarget) {
  for (TargetKind kind : kAllTargets) {
    for (const ModuleApi& m : basic_modules()) {
      SCOPED_TRACE(std::string(m.name) + " for target " +
                   std::to_string(static_cast<uint32_t>(kind)));
      mem::Bytes text = std_source(kind, mem::cstr(m.name));
      // An empty result is how std_source reports that it found no text, so this stops before an
      // empty text is parsed.
      ASSERT_NE(text.len, 0u);
      Parsed p = parse_text(text);
      EXPECT_EQ(p.parse_errors + p.err_tokens, 0u);
      for (const std::string& name : m.pub) EXPECT_EQ(p.pub_names.count(name), 1u) << name;
    }
  }
}

// A program that keeps to fs builds for Linux and for Windows alike: both
// texts offer the same names, and sys the same statuses in the same order.
TEST(EmbeddedTexts, FileSystemModulesOfferOneApiOnLinuxAndWindows) {
  Parsed linux_fs = parse_text(std_source(TargetKind::LinuxX64, mem::lit("fs")));
  Parsed windows_fs = parse_text(std_source(TargetKind::WindowsX64, mem::lit("fs")));
  EXPECT_EQ(linux_fs.pub_names, windows_fs.pub_names);
  // Equality alone would still hold if both texts lost the same name, so the expected names are
  // pinned one by one as well.
  for (const char* name :
       {"Kind", "Next", "Dir", "File", "Map", "join", "kind", "file_size", "read_file", "write_file",
        "append_file", "delete_file", "set_read_only", "rename", "link_file", "make_dir", "remove_dir",
        "make_dirs", "open_dir", "close_dir", "next_entry", "entry_is_dir", "entry_is_link", "remove_tree",
        "temp_dir", "make_temp_dir", "current_dir", "absolute", "open", "close", "read_at", "map", "unmap"}) {
    EXPECT_EQ(linux_fs.pub_names.count(name), 1u) << name;
  }
  std::string linux_sys = str(std_source(TargetKind::LinuxX64, mem::lit("sys")));
  std::string windows_sys = str(std_source(TargetKind::WindowsX64, mem::lit("sys")));
  // Cuts from the heading up to the first closing brace and compares raw text, so spacing,
  // comments and the order of the statuses all count. A text without the heading gives an empty
  // string.
  auto status_enum = [](const std::string& text) {
    size_t at = text.find("pub enum Status {");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('}', at) - at);
  };
  // Two missing enums would compare equal as empty strings, so one side has to be shown non-empty.
  EXPECT_FALSE(status_enum(linux_sys).empty());
  EXPECT_EQ(status_enum(linux_sys), status_enum(windows_sys));
  std::set<std::string> linux_pub = parse_text(std_source(TargetKind::LinuxX64, mem::lit("sys"))).pub_names;
  std::set<std::string> windows_pub = parse_text(std_source(TargetKind::WindowsX64, mem::lit("sys"))).pub_names;
  // These are exact sets, unlike the list for fs: a new public name in either sys text must be
  // added here.
  EXPECT_EQ(linux_pub, (std::set<std::string>{"Status", "from_errno", "message"}));
  EXPECT_EQ(windows_pub, (std::set<std::string>{"Status", "from_error", "message", "WIDE_MAX", "last_error",
                                                "invalid_handle", "valid", "widen", "widen_path", "narrow"}));
}

TEST(StdSelect, FamilyTextFirstThenCommon) {
  struct Case {
    TargetKind kind;
    const char* name;
    bool found;
    // Read only when found is true; the rows that expect no text carry Common as a filler.
    StdGroup group;
  } cases[] = {
      {TargetKind::LinuxX64, "io", true, StdGroup::Linux},
      {TargetKind::LinuxRiscv64, "mem", true, StdGroup::Linux},
      {TargetKind::LinuxArm64, "fmt", true, StdGroup::Common},
      {TargetKind::WindowsX64, "io", true, StdGroup::Common},
      {TargetKind::WindowsX64, "mem", true, StdGroup::Common},
      {TargetKind::MacosArm64, "io", true, StdGroup::Macos},
      {TargetKind::MacosArm64, "bufio", true, StdGroup::Common},
      {TargetKind::Wasm64, "mem", true, StdGroup::Wasm},
      {TargetKind::Wasm32, "io", true, StdGroup::Wasm},
      {TargetKind::Wasm32, "sha256", true, StdGroup::Common},
      // sys and fs exist for Linux and Windows only, env and proc for
      // Windows only.
      {TargetKind::LinuxX64, "sys", true, StdGroup::Linux},
      {TargetKind::LinuxArm64, "fs", true, StdGroup::Linux},
      {TargetKind::WindowsX64, "sys", true, StdGroup::Windows},
      {TargetKind::WindowsX64, "fs", true, StdGroup::Windows},
      {TargetKind::WindowsX64, "env", true, StdGroup::Windows},
      {TargetKind::WindowsX64, "proc", true, StdGroup::Windows},
      {TargetKind::LinuxX64, "env", false, StdGroup::Common},
      {TargetKind::LinuxRiscv64, "proc", false, StdGroup::Common},
      {TargetKind::MacosArm64, "fs", false, StdGroup::Common},
      {TargetKind::MacosArm64, "sys", false, StdGroup::Common},
      {TargetKind::Wasm32, "fs", false, StdGroup::Common},
      {TargetKind::LinuxX64, "nosuch", false, StdGroup::Common},
      {TargetKind::LinuxX64, "io.zr", false, StdGroup::Common},
      {TargetKind::WindowsX64, "", false, StdGroup::Common},
      {TargetKind::WindowsX64, "IO", false, StdGroup::Common},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem::Bytes text = std_source(c.kind, mem::cstr(c.name));
    if (!c.found) {
      EXPECT_EQ(text.len, 0u);
      continue;
    }
    // The row shows which group the selection came from, which the returned bytes do not say by
    // themselves.
    const EmbeddedText* row = row_of(text);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->group, c.group);
    EXPECT_EQ(str(mem::Bytes{reinterpret_cast<const uint8_t*>(row->name), row->name_length}),
              c.name);
  }
}

TEST(StdSelect, EachFamilyReachesItsOwnPlatform) {
  // The library every io and mem text imports from names its family.
  struct Case {
    TargetKind kind;
    // Searched for as plain text in the module source, quotes included.
    const char* lib;
  } cases[] = {
      {TargetKind::WindowsX64, "@lib(\"kernel32\")"}, {TargetKind::LinuxX64, "@lib(\"linux\")"},
      {TargetKind::LinuxArm64, "@lib(\"linux\")"},    {TargetKind::LinuxRiscv64, "@lib(\"linux\")"},
      {TargetKind::MacosArm64, "@lib(\"macos\")"},
  };
  for (const Case& c : cases) {
    for (const char* module : {"io", "mem"}) {
      std::string text = str(std_source(c.kind, mem::cstr(module)));
      EXPECT_NE(text.find(c.lib), std::string::npos) << module << " " << c.lib;
    }
  }
  // The Wasm io text must have no library import at all and must use host instead; for mem the
  // check is that it uses intrin.
  for (TargetKind kind : {TargetKind::Wasm32, TargetKind::Wasm64}) {
    EXPECT_EQ(str(std_source(kind, mem::lit("io"))).find("@lib("), std::string::npos);
    EXPECT_NE(str(std_source(kind, mem::lit("io"))).find("use host;"), std::string::npos);
    EXPECT_NE(str(std_source(kind, mem::lit("mem"))).find("use intrin;"), std::string::npos);
  }
}

}  // namespace
}  // namespace front_std_test
}  // namespace front
