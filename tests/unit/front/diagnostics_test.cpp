/*
 * Checks how diagnostics are recorded, sorted, counted and printed, using small sources held in
 * memory. A test adds files to a State, records messages against token numbers, and compares the
 * complete text of one of the two printers, caught by a Capture, with the expected lines. A file
 * has to be added before a message can name its index, and per-file data such as position maps is
 * set before the step that uses it. The later tests call the appenders directly and read single
 * rows back, then cover name tokens and arena allocation.
 */
#include "front/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "front/diag.h"
#include "front/load_state.h"
#include "front/loader.h"
#include "runtime/bufio.h"

namespace front {
namespace front_diagnostics_test {
namespace {

// A view, not a copy: the string has to outlive each use of the result. Temporaries passed to
// State::record qualify, since they live until the call has returned.
mem::Bytes bytes_of(const std::string& s) {
  return mem::Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A state whose files are in-memory texts, entered as a stream build enters
// its files (no disk, no module loading).
struct State {
  LoadState st{};
  std::vector<std::string> names;

  State() { EXPECT_TRUE(build_init(&st)); }
  ~State() { free_build(&st); }

  FileIndex add(const std::string& name, const std::string& text) {
    names.push_back(name);
    // The count before loading is the index the new file receives: 0 for the first, 1 for the
    // second.
    FileIndex before = static_cast<FileIndex>(st.file_count);
    EXPECT_TRUE(load_stream_file(&st, bytes_of(name), bytes_of(text), mem::U32s{nullptr, 0}));
    return before;
  }

  // Records one row: begin opens the message, text adds to it, and close files it under a token. A
  // first byte of 0x01 or 0x02 in `text` sets the severity; without one the row is an error.
  void record(FileIndex file, uint32_t token, const std::string& text) {
    diag_begin(&st);
    diag_text(&st, bytes_of(text));
    diag_close(&st, file, token);
  }
};

// Everything a printer writes, kept in one large Writer buffer that is
// never flushed.
struct Capture {
  // Declared before `w`, whose buffer pointer refers to this memory. Output has to stay within its
  // 65536 bytes for text() to return all of it, and a copied Capture would still have its writer
  // pointing at the first one's bytes.
  std::vector<uint8_t> space = std::vector<uint8_t>(1 << 16);
  bufio::Writer w{};
  Capture() { bufio::stderr_writer(&w, space.data(), space.size()); }
  std::string text() const { return std::string(reinterpret_cast<const char*>(w.buf), w.len); }
};

std::string print_sorted(const LoadState* st, uint64_t* errors) {
  Capture c;
  // Starts at 1, so the check below also shows that the printer clears the flag when memory
  // sufficed.
  uint8_t oom = 1;
  *errors = print_diagnostics(&c.w, st, &oom);
  EXPECT_EQ(oom, 0);
  return c.text();
}

// Unlike print_sorted, the number handed back counts printed entries, including lexer and parse
// errors that were not recorded through State::record.
std::string print_by_file(LoadState* st, uint64_t* entries) {
  Capture c;
  *entries = print_diagnostics_by_file(&c.w, st);
  return c.text();
}

TEST(DiagnosticSort, IsStableByFileThenPosition) {
  // The fixed seed gives the same keys on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Covers empty and single-row lists, where nothing may move, and lengths just past a power of
  // two, such as 17 and 257.
  for (uint64_t n : {0, 1, 2, 3, 5, 16, 17, 100, 257}) {
    std::vector<uint32_t> files(n), positions(n);
    for (uint64_t i = 0; i < n; i++) {
      // Few distinct keys, so that equal (file, position) pairs abound;
      // kNoPosition sorts after every token of its file.
      files[i] = rng() % 3;
      // Three files times five possible positions make 15 keys, so with n = 257 at least 18 rows
      // share one key and a sort that is not stable has many chances to show.
      positions[i] = rng() % 5 == 0 ? kNoPosition : rng() % 4;
    }
    // `order` holds row numbers: the sort permutes these, while the file and position lists stay
    // in recording order. The comparison below looks keys up by row number and depends on that.
    std::vector<uint32_t> order(n), scratch(n), expected(n);
    for (uint64_t i = 0; i < n; i++) order[i] = expected[i] = static_cast<uint32_t>(i);
    sort_diagnostics(order.data(), n, scratch.data(), files.data(), positions.data());
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      if (files[a] != files[b]) return files[a] < files[b];
      return positions[a] < positions[b];
    });
    EXPECT_EQ(order, expected) << "n = " << n;
  }
}

TEST(DiagnosticPrint, SeverityWordsAndOnlyErrorsCount) {
  State s;
  // Tokens are numbered from 0 across lines: `one` is 0, `two` 1, `three` 2 and `four` 3. Token 3
  // therefore prints as 2:7, after the six bytes of "three ".
  FileIndex a = s.add("a.zr", "one two\nthree four");
  s.record(a, 3, "an error");
  // The marker is a string of its own because a hex escape takes every hex digit that follows:
  // written as one literal, "\x02a note" would read `a` as part of the escape.
  s.record(a, 2, std::string("\x02") + "a note");
  s.record(a, 0, std::string("\x01") + "a finding");
  // A marker alone prints the severity word followed by nothing.
  s.record(a, 1, std::string("\x01"));
  uint64_t errors = 99;
  EXPECT_EQ(print_sorted(&s.st, &errors),
            "a.zr:1:1: would be an error: a finding\n"
            "a.zr:1:5: would be an error: \n"
            "a.zr:2:1: note: a note\n"
            "a.zr:2:7: error: an error\n");
  // Four rows are printed, but just the one without a marker byte counts.
  EXPECT_EQ(errors, 1u);
}

TEST(DiagnosticPrint, OnlyNotesAndFindingsCountNoErrors) {
  State s;
  FileIndex a = s.add("a.zr", "x");
  s.record(a, 0, std::string("\x02") + "n");
  s.record(a, 0, std::string("\x01") + "w");
  // A start value no correct run would leave behind, so the zero below has to be written by the
  // printer.
  uint64_t errors = 99;
  print_sorted(&s.st, &errors);
  EXPECT_EQ(errors, 0u);
}

TEST(DiagnosticPrint, NothingRecordedPrintsNothing) {
  State s;
  s.add("a.zr", "x");
  uint64_t errors = 99;
  EXPECT_EQ(print_sorted(&s.st, &errors), "");
  EXPECT_EQ(errors, 0u);
}

TEST(DiagnosticPrint, FilesInTableOrderWithEqualPositionsInRecordingOrder) {
  State s;
  FileIndex a = s.add("a.zr", "a\nb\nc");
  FileIndex b = s.add("b.zr", "x y");
  // Recorded first but printed last: b.zr has the higher file index, and the file is compared
  // before the position.
  s.record(b, 1, "b second token");
  s.record(a, 1, "a line 2, first recorded");
  s.record(a, 2, "a line 3");
  s.record(a, 1, "a line 2, second recorded");
  uint64_t errors = 0;
  // The line cursor starts afresh for b.zr.
  EXPECT_EQ(print_sorted(&s.st, &errors),
            "a.zr:2:1: error: a line 2, first recorded\n"
            "a.zr:2:1: error: a line 2, second recorded\n"
            "a.zr:3:1: error: a line 3\n"
            "b.zr:1:3: error: b second token\n");
  EXPECT_EQ(errors, 4u);
}

TEST(DiagnosticPrint, RepeatsDroppedOnlyInRewrittenFiles) {
  State s;
  FileIndex plain = s.add("plain.zr", "p q");
  FileIndex rewritten = s.add("rewritten.zr", "r s");
  // The rewritten file maps every generated token to itself.
  static uint32_t map[] = {0, 1, 2};
  // Having a position map is what marks the file as rewritten. The array is static because the
  // file keeps only a pointer to it.
  file_at(&s.st, rewritten)->position_map = mem::U32s{map, 3};
  // Both files get the same three rows. Dropping a repeat takes an equal position and an equal
  // text, so "other" survives at the same token.
  for (FileIndex f : {plain, rewritten}) {
    s.record(f, 1, "twice");
    s.record(f, 1, "twice");
    s.record(f, 1, "other");
  }
  uint64_t errors = 0;
  EXPECT_EQ(print_sorted(&s.st, &errors),
            "plain.zr:1:3: error: twice\n"
            "plain.zr:1:3: error: twice\n"
            "plain.zr:1:3: error: other\n"
            "rewritten.zr:1:3: error: twice\n"
            "rewritten.zr:1:3: error: other\n");
  // Three from plain.zr and two from rewritten.zr: a dropped repeat is not counted either.
  EXPECT_EQ(errors, 5u);
}

TEST(DiagnosticPrint, NodeNumbersOfStreamFiles) {
  State s;
  FileIndex a = s.add("a.zr", "x y z");
  // One entry per token. Token 0 prints node 12; token 1 has the top bit set, which takes away its
  // text position (0:0) and leaves 5 as the node number; token 2 has 0, which prints no node
  // suffix.
  static uint32_t nodes[] = {12, 0x80000005u, 0};
  file_at(&s.st, a)->stream_node_ids = mem::U32s{nodes, 3};
  s.st.node_numbers = 1;
  s.record(a, 0, "at node 12");
  s.record(a, 1, "no place in the text");
  s.record(a, 2, "node 0");
  uint64_t errors = 0;
  EXPECT_EQ(print_sorted(&s.st, &errors),
            "a.zr:1:1: error: at node 12 [node 12]\n"
            "a.zr:0:0: error: no place in the text [node 5]\n"
            "a.zr:1:5: error: node 0\n");
}

TEST(DiagnosticPrint, NoPositionNeverReadsAToken) {
  State s;
  FileIndex a = s.add("a.zr", "x :: 1;\ny :: 2;");
  s.record(a, kNoPosition, "without a place");
  s.record(a, 4, "at y");
  uint64_t errors = 0;
  EXPECT_EQ(print_sorted(&s.st, &errors),
            "a.zr:2:1: error: at y\n"
            "a.zr:0:0: error: without a place\n");
  uint64_t entries = 0;
  // The per-file printer has to give the same lines as the sorted one for such rows.
  EXPECT_EQ(print_by_file(&s.st, &entries),
            "a.zr:2:1: error: at y\n"
            "a.zr:0:0: error: without a place\n");
  EXPECT_EQ(entries, 2u);
}

TEST(DiagnosticPrintByFile, MergesLexerParseAndLoadEntries) {
  State s;
  // The declaration fails at `;` (token 7); `#` (token 9) and the backslash
  // (token 10) are Err tokens, and the declaration that starts at `#` fails
  // at that Err token.
  FileIndex a = s.add("a.zr", "nul f() { x = ; }\n#  \\\n");
  FileIndex b = s.add("b.zr", "use q;\n");
  // Recorded out of position order: printing sorts them per file.
  s.record(a, 9, "at the invalid token");
  s.record(a, 7, "at the parse error");
  s.record(b, 0, "in b");
  uint64_t entries = 0;
  std::string out = print_by_file(&s.st, &entries);
  // The parse error at the Err token is not printed; a recorded diagnostic
  // comes first at an equal position.
  EXPECT_EQ(out,
            "a.zr:1:15: error: at the parse error\n"
            "a.zr:1:15: error: expected an expression, found `;`\n"
            "a.zr:2:1: error: at the invalid token\n"
            "a.zr:2:1: error: invalid token `#`\n"
            "a.zr:2:4: error: invalid token `\\`\n"
            "b.zr:1:1: error: in b\n");
  // Three recorded rows, two invalid tokens and one parse error make six; the suppressed parse
  // error is not counted.
  EXPECT_EQ(entries, 6u);
}

TEST(DiagnosticPrintByFile, CleanFilesPrintNothing) {
  State s;
  s.add("a.zr", "nul f() {}\n");
  uint64_t entries = 99;
  EXPECT_EQ(print_by_file(&s.st, &entries), "");
  EXPECT_EQ(entries, 0u);
}

TEST(NextErrToken, AgreesWithAByteScan) {
  std::mt19937 rng(3);
  // Lengths below, at and above multiples of 32, where a scan that works in blocks would pass to
  // its remainder.
  for (uint64_t count : {0, 1, 31, 32, 33, 64, 95, 200}) {
    for (int round = 0; round < 50; round++) {
      std::vector<TokenKind> kinds(count);
      for (auto& k : kinds) {
        // Kinds around Err (1): 0, 2, 3 and the largest kinds.
        uint32_t pick = rng() % 6;
        k = static_cast<TokenKind>(pick == 0 ? 0 : pick == 1 ? 2 : pick == 2 ? 86 : 3);
      }
      // The picks above never produce Err, so odd rounds hold none and the expected answer is
      // `count`. Even rounds plant one, which may lie before `from` and then must not be found.
      if (count != 0 && round % 2 == 0) kinds[rng() % count] = TokenKind::Err;
      // `from` may equal `count`, in which case nothing is left to scan and `count` comes back.
      uint64_t from = count == 0 ? 0 : rng() % (count + 1);
      uint64_t expected = from;
      while (expected < count && kinds[expected] != TokenKind::Err) expected++;
      EXPECT_EQ(next_err_token_fast(kinds.data(), from, count), expected)
          << "count " << count << " from " << from;
    }
  }
}

// ---- Appenders ----

std::string message_at(const LoadState* st, uint64_t i) {
  mem::Bytes m = diagnostic_message(st, i);
  return std::string(reinterpret_cast<const char*>(m.ptr), m.len);
}

uint32_t position_at(const LoadState* st, uint64_t i) {
  // No bounds check: `i` has to be below the number of recorded rows.
  return mem::buffer_u32s(&st->diagnostics.token_positions).ptr[i];
}

TEST(DiagAppenders, BuildOneMessageFromPieces) {
  State s;
  FileIndex a = s.add("a.zr", "alpha beta");
  diag_begin(&s.st);
  diag_text(&s.st, mem::lit("name `"));
  diag_token(&s.st, a, 1);
  diag_text(&s.st, mem::lit("` "));
  diag_number(&s.st, 18446744073709551615ull);
  diag_byte(&s.st, ' ');
  // Low word 1 and high word -1 stand for 1 - 2^64, which is -18446744073709551615: the sign and a
  // magnitude of 64 bits are both exercised.
  diag_int128(&s.st, consts::Int128{1, -1});
  diag_close(&s.st, a, 1);
  // Records a complete row by itself, prefix included, without begin or close calls around it.
  diag_unsupported(&s.st, a, 0, mem::lit("`union` declarations"));
  ASSERT_EQ(diagnostic_count(&s.st.diagnostics), 2u);
  EXPECT_EQ(message_at(&s.st, 0), "name `beta` 18446744073709551615 -18446744073709551615");
  EXPECT_EQ(message_at(&s.st, 1), "not supported by the stage-0 backend yet: `union` declarations");
  EXPECT_EQ(position_at(&s.st, 0), 1u);
}

TEST(DiagAppenders, PositionMapAppliesToGeneratedTokensOnly) {
  State s;
  FileIndex a = s.add("a.zr", "a b c d e");
  // Three entries for five tokens: token 2 maps to 1, token 4 lies past the end and stays 4, and
  // kNoPosition is kept instead of being used as an index.
  static uint32_t map[] = {0, 0, 1};
  file_at(&s.st, a)->position_map = mem::U32s{map, 3};
  diag_error(&s.st, a, 2, mem::lit("generated"));
  diag_error(&s.st, a, 4, mem::lit("beyond the map"));
  diag_error(&s.st, a, kNoPosition, mem::lit("no position"));
  EXPECT_EQ(position_at(&s.st, 0), 1u);
  EXPECT_EQ(position_at(&s.st, 1), 4u);
  EXPECT_EQ(position_at(&s.st, 2), kNoPosition);
}

TEST(DiagAppenders, ARowThatCannotBeStoredWholeIsDropped) {
  State s;
  FileIndex a = s.add("a.zr", "x y");
  diag_error(&s.st, a, 0, mem::lit("first"));
  Diagnostics* d = &s.st.diagnostics;
  // Keeps the true pointer, length and capacity. They have to be restored before anything reads
  // the list or State frees it, because the values set below describe memory that does not exist.
  mem::Buffer saved = d->token_positions;
  // A list that cannot grow: twice its capacity in bytes exceeds 64 bits.
  d->token_positions.capacity = d->token_positions.length = 1ull << 62;
  EXPECT_FALSE(diag_error(&s.st, a, 1, mem::lit("second")));
  EXPECT_TRUE(s.st.out_of_memory);
  // The lists that took the row gave it back.
  EXPECT_EQ(d->file_indexes.length, 1u);
  EXPECT_EQ(d->message_offsets.length, 1u);
  EXPECT_EQ(d->message_lengths.length, 1u);
  d->token_positions = saved;
  uint64_t errors = 0;
  EXPECT_EQ(print_sorted(&s.st, &errors), "a.zr:1:1: error: first\n");
}

TEST(DiagAppenders, TruncateDropsOnlyWhatCameAfter) {
  State s;
  FileIndex a = s.add("a.zr", "x");
  diag_error(&s.st, a, 0, mem::lit("kept"));
  // Rows and message text are stored separately, so a rollback point needs both lengths, taken at
  // the same moment: here 1 row and 4 bytes.
  uint64_t rows = diag_row_count(&s.st);
  uint64_t text = diag_text_length(&s.st);
  diag_error(&s.st, a, 0, mem::lit("dropped one"));
  diag_error(&s.st, a, 0, mem::lit("dropped two"));
  diag_truncate(&s.st, rows, text);
  diag_error(&s.st, a, 0, mem::lit("after"));
  ASSERT_EQ(diagnostic_count(&s.st.diagnostics), 2u);
  EXPECT_EQ(message_at(&s.st, 0), "kept");
  EXPECT_EQ(message_at(&s.st, 1), "after");
  // "kept" and "after" are 4 + 5 bytes; a larger number would mean that the text of the dropped
  // rows was left behind.
  EXPECT_EQ(s.st.diagnostics.message_text.length, 9u);
}

TEST(DiagAppenders, F16MessageNamesTheTarget) {
  struct Case {
    config::TargetKind kind;
    const char* text;
  } cases[] = {
      {config::TargetKind::Wasm32, "the type `f16` is not supported on the wasm32 target yet"},
      {config::TargetKind::LinuxArm64,
       "the type `f16` is not supported on the linux-arm64 target yet"},
      {config::TargetKind::MacosArm64,
       "the type `f16` is not supported on the macos-arm64 target yet"},
  };
  for (const Case& c : cases) {
    // A fresh state per target, so that row 0 is the message of this case.
    State s;
    s.st.target = c.kind;
    FileIndex a = s.add("a.zr", "x");
    report_f16_unsupported(&s.st, a, 0);
    EXPECT_EQ(message_at(&s.st, 0), c.text);
  }
}

TEST(DiagAppenders, TargetNames) {
  using config::TargetKind;
  // Expected results of three lookups that differ for the same target: Wasm32 is "x86-64" in
  // messages but "wasm32" as a type name. In the last column, MacosArm64 alone gives something
  // other than "linux-arm64".
  struct Case {
    TargetKind kind;
    const char* message;
    const char* type;
    const char* arm64;
  } cases[] = {
      {TargetKind::WindowsX64, "x86-64", "x86-64", "linux-arm64"},
      {TargetKind::Wasm32, "x86-64", "wasm32", "linux-arm64"},
      {TargetKind::Wasm64, "wasm64", "wasm64", "linux-arm64"},
      {TargetKind::LinuxX64, "linux", "x86-64", "linux-arm64"},
      {TargetKind::LinuxArm64, "linux-arm64", "linux-arm64", "linux-arm64"},
      {TargetKind::LinuxRiscv64, "linux-riscv64", "linux-riscv64", "linux-arm64"},
      {TargetKind::MacosArm64, "macos-arm64", "macos-arm64", "macos-arm64"},
  };
  auto str = [](mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); };
  for (const Case& c : cases) {
    EXPECT_EQ(str(target_message_name(c.kind)), c.message);
    EXPECT_EQ(str(target_type_name(c.kind)), c.type);
    EXPECT_EQ(str(arm64_target_name(c.kind)), c.arm64);
  }
}

TEST(DiagHelpers, DeclarationNameTokens) {
  State s;
  FileIndex a = s.add("a.zr", "K :: 1;\npub i32 f(i32 x) { ret x; }\nrec R { i32 v; }\n");
  const ParseTree* t = &file_at(&s.st, a)->tree;
  // Stops here on a wrong count, since the three list items are fetched by fixed index below.
  ASSERT_EQ(list_count(t, t->root), 3u);
  NodeIndex constant = list_item(t, t->root, 0);
  NodeIndex fn = list_item(t, t->root, 1);
  NodeIndex rec = list_item(t, t->root, 2);
  auto text = [&](uint32_t tok) {
    mem::Bytes b = module_token_text(&s.st, a, tok);
    return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
  };
  EXPECT_EQ(text(decl_name_token(&s.st, a, constant)), "K");
  // The function's own token is its result type; its name is kept apart.
  EXPECT_EQ(text(node_token(&s.st, a, fn)), "i32");
  EXPECT_EQ(text(decl_name_token(&s.st, a, fn)), "f");
  EXPECT_EQ(text(decl_name_token(&s.st, a, rec)), "R");
}

TEST(DiagHelpers, TypedAllocationsAreAlignedAndZero) {
  mem::Arena arena{};
  ASSERT_TRUE(mem::arena_init(&arena, 256));
  // Three bytes leave the arena at an odd offset, so the 8-byte request after it comes out aligned
  // only if the allocator rounds up.
  uint8_t* b = alloc_bytes(&arena, 3);
  uint64_t* w = alloc_u64s(&arena, 4);
  uint32_t* h = alloc_u32s(&arena, 5);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 4, 0u);
  EXPECT_EQ(w[3], 0u);
  EXPECT_EQ(h[4], 0u);
  // 8000 bytes do not fit an arena set up with 256; the result has to be null.
  EXPECT_EQ(alloc_u64s(&arena, 1000), nullptr);
  mem::release(&arena);
}

}  // namespace
}  // namespace front_diagnostics_test
}  // namespace front
