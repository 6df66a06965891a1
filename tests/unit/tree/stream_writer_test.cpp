// The stream writer passing a stream on in chunks: the bytes that reach
// standard output are exactly those of the same stream kept in memory,
// whatever the chunk size (records longer than a chunk grow the buffer).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "program.h"
#include "runtime/io.h"
#include "tree/builder.h"
#include "tree/schema.h"
#include "tree/stream_writer.h"

namespace tree_stream_writer_test {
namespace {

// Comments on statements and declarations, a long text and a block of
// many statements, so that node records range from 38 bytes to over 64.
const char kSource[] =
    "// the file's first comment\n"
    "use io;\n"
    "\n"
    "// a declaration's comment\n"
    "// over two lines\n"
    "nul main() {\n"
    "    // a statement's comment\n"
    "    s := \"a string text long enough to make its node record longer than sixty-four bytes\";\n"
    "    x := f(1, 2);\n"
    "    x = x + 1;\n    x = x + 2;\n    x = x + 3;\n    x = x + 4;\n    x = x + 5;\n"
    "    x = x + 6;\n    x = x + 7;\n    x = x + 8;\n    x = x + 9;\n    x = x + 10;\n"
    "    io.print(s); // after the call\n"
    "}\n"
    "\n"
    "i32 f(i32 a, i32 b) {\n    ret a + b;\n}\n";

std::string as_string(mem::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

// The stream of `t` written with `out`, set up beforehand: the bytes kept in
// memory, or those written to standard output.
std::string write_stream(const tree::Schema* schema, const tree::TreeFile* t, tree::StreamOut* out) {
  bool passed_on = out->handle != tree::kKeepInMemory;
  if (passed_on) testing::internal::CaptureStdout();
  bool ok = tree::write_tree_stream_header(schema, out, 1) &&
            tree::write_tree_stream_file(schema, t, mem::lit("main.zr"), out) && tree::stream_out_finish(out);
  std::string written = passed_on ? testing::internal::GetCapturedStdout() : as_string(mem::buffer_bytes(&out->bytes));
  EXPECT_TRUE(ok);
  EXPECT_EQ(out->write_error, 0u);
  tree::stream_out_release(out);
  return written;
}

TEST(TreeStreamWriter, ChunksMakeTheStreamKeptInMemory) {
  test_support::Program p;
  ASSERT_TRUE(p.load({{"main.zr", kSource}}));
  tree::Schema schema;
  tree::schema_load(&schema);
  tree::TreeFile t{};
  mem::Arena map_arena{};
  mem::U32s map{};
  ASSERT_TRUE(mem::arena_init(&map_arena, 1 << 20));
  ASSERT_TRUE(tree::tree_build_file(p.st(), 0, &t, &map_arena, &map));
  tree::StreamOut kept{};
  ASSERT_TRUE(tree::stream_out_init(&kept, 16));
  std::string whole = write_stream(&schema, &t, &kept);
  uint64_t largest = 0;
  uint64_t record = tree::stream_file_record_bytes(&schema, &t, mem::lit("main.zr"), &largest);
  EXPECT_EQ(whole.size(), tree::stream_header_bytes(&schema) + record);
  // The largest record is longer than the smaller chunks.
  EXPECT_GT(largest, 64u);
  for (uint64_t chunk : {uint64_t{16}, uint64_t{64}, uint64_t{1000}, tree::kStreamChunkBytes}) {
    tree::StreamOut out{};
    ASSERT_TRUE(tree::stream_out_init_to(&out, io::STD_OUTPUT, chunk));
    EXPECT_EQ(write_stream(&schema, &t, &out), whole) << "chunk " << chunk;
  }
  tree::tree_file_free(&t);
  mem::release(&map_arena);
}

// The writers' work regions: below the threshold as asked, from it on in
// whole 2 MiB pages that hold what was asked (so that mem::arena_init backs
// them with 2 MiB pages), the way the stream's chunk and a 10 MiB program's
// token map are reserved.
TEST(TreeStreamWriter, LargeWorkRegionsAreWholeTwoMiBPages) {
  constexpr uint64_t huge = mem::kHugePageBytes;
  struct Case {
    uint64_t asked;
    uint64_t reserved;
  };
  const Case cases[] = {
      {1, 1},
      {4096, 4096},
      {tree::kWholePagesFrom - 1, tree::kWholePagesFrom - 1},
      {tree::kWholePagesFrom, huge},
      {huge - 1, huge},
      {huge, huge},
      {huge + 1, 2 * huge},
      {(uint64_t{2291308} * 4) + 4096, 5 * huge},
  };
  for (const Case& c : cases) EXPECT_EQ(tree::work_region_bytes(c.asked), c.reserved) << c.asked;
  // The stream's chunk is one such page.
  EXPECT_EQ(tree::work_region_bytes(tree::kStreamChunkBytes), tree::kStreamChunkBytes);
  EXPECT_GE(tree::kStreamChunkBytes, huge);
}

}  // namespace
}  // namespace tree_stream_writer_test
