#include "driver/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "command_line.h"

namespace driver_source_test {
namespace {

using driver_test::bytes_of;

std::string temp_path(const std::string& name) { return testing::TempDir() + name; }

// A file of `size` bytes whose content is `text` followed by a hole.
struct TempFile {
  std::string path;
  TempFile(const std::string& name, const std::string& text, uint64_t size = 0)
      : path(temp_path(name)) {
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (size > text.size()) {
      EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    }
    ::close(fd);
  }
  ~TempFile() { ::unlink(path.c_str()); }
};

// open_source's result and what it printed.
struct Opened {
  bool ok;
  os::File f{};
  std::string err;
};

Opened open_source(const std::string& path) {
  Opened r{};
  testing::internal::CaptureStderr();
  r.ok = driver::open_source(bytes_of(path), &r.f);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

TEST(OpenSource, SizeLimitIsFourGiB) {
  TempFile below("zarn_src_below.zr", "", (1ull << 32) - 1);
  Opened ok = open_source(below.path);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.err, "");
  EXPECT_EQ(ok.f.size, (1ull << 32) - 1);
  os::close_file(&ok.f);

  TempFile at("zarn_src_at.zr", "", 1ull << 32);
  Opened refused = open_source(at.path);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.err, "zarn: " + at.path + ": source exceeds 4 GiB\n");
  // The refused file is closed again.
  EXPECT_EQ(refused.f.handle, 0);
}

TEST(OpenSource, FileProblems) {
  std::string missing = temp_path("zarn_src_missing.zr");
  Opened m = open_source(missing);
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.err, "zarn: " + missing + ": No such file or directory (os error 2)\n");

  std::string dir = testing::TempDir();
  Opened d = open_source(dir);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.err, "zarn: " + dir + ": Is a directory (os error 21)\n");

  std::string fifo = temp_path("zarn_src_fifo.zr");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Opened p = open_source(fifo);
  ::unlink(fifo.c_str());
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.err, "zarn: " + fifo + ": not a regular file\n");
}

TEST(OpenSource, NonAsciiPathIsEscaped) {
  // The blank, the backslash, DEL and bytes from 0x80 are escaped; the check
  // comes before any system call, so the file need not exist.
  Opened r = open_source("dir\\my file\x7f\xc3\xa9.zr");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err,
            "zarn: dir\\x5cmy\\x20file\\x7f\\xc3\\xa9.zr: only ASCII paths are supported\n");
  // A path that is ASCII but holds a blank is opened normally.
  TempFile spaced("zarn src spaced.zr", "x");
  EXPECT_TRUE(open_source(spaced.path).ok);
}

struct Read {
  bool ok;
  mem::Arena arena{};
  mem::Bytes text{};
  front::TokenList tokens{};
  std::string err;
  ~Read() { mem::release(&arena); }
};

// Room a caller asks for beside the text and tokens (a 64 KiB output buffer,
// say).
constexpr uint64_t kCallerExtra = 65536;

void read_source(const std::string& path, uint64_t extra, Read* r) {
  testing::internal::CaptureStderr();
  r->ok = driver::read_source_with_tokens(bytes_of(path), &r->arena, extra, &r->text, &r->tokens);
  r->err = testing::internal::GetCapturedStderr();
}

TEST(ReadSourceWithTokens, TextPaddingAndTokenRoom) {
  TempFile f("zarn_src_text.zr", "fn main() {}\n");
  Read r;
  read_source(f.path, kCallerExtra, &r);
  ASSERT_TRUE(r.ok) << r.err;
  ASSERT_EQ(r.text.len, 13u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.text.ptr), r.text.len), "fn main() {}\n");
  for (uint64_t i = 0; i < front::kSourcePadding; i++) EXPECT_EQ(r.text.ptr[13 + i], 0) << i;
  EXPECT_EQ(r.tokens.kinds_capacity, 15u);
  EXPECT_EQ(r.tokens.starts_capacity, 15u);
  EXPECT_EQ(r.tokens.ends_capacity, 15u);
  // The caller's extra room is left in the arena.
  EXPECT_GE(r.arena.cap - r.arena.used, kCallerExtra);
  EXPECT_EQ(r.arena.cap % 4096, 0u);
}

TEST(ReadSourceWithTokens, EmptyFile) {
  TempFile f("zarn_src_empty.zr", "");
  Read r;
  read_source(f.path, 0, &r);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.text.len, 0u);
  ASSERT_NE(r.text.ptr, nullptr);
  for (uint64_t i = 0; i < front::kSourcePadding; i++) EXPECT_EQ(r.text.ptr[i], 0) << i;
  EXPECT_EQ(r.tokens.kinds_capacity, 2u);
}

TEST(ReadSourceWithTokens, FailuresPrintAndLeaveNoText) {
  std::string missing = temp_path("zarn_src_gone.zr");
  Read r;
  read_source(missing, 0, &r);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text.ptr, nullptr);
  EXPECT_EQ(r.err, "zarn: " + missing + ": No such file or directory (os error 2)\n");
}

// A tree stream is read into its arena, not mapped: the stream build moves
// the arena's 2 MiB pages into the arena of the load, which writes them
// (tree::load_tree_stream), so they must be the process's own writable
// memory. A 5 MiB file, of two whole 2 MiB pages and a part of one, whose
// bytes differ from page to page.
TEST(ReadInputFile, BytesInWritablePagesOfTheArena) {
  constexpr uint64_t kPage = mem::kHugePageBytes;
  std::string text(5 * 1024 * 1024 + 123, '\0');
  for (uint64_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + (i * 7 + i / kPage) % 26);
  TempFile f("zarn_input_stream.zrtree", text);
  mem::Arena arena{};
  mem::Bytes data{};
  testing::internal::CaptureStderr();
  bool ok = driver::read_input_file(bytes_of(f.path), &arena, &data);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok) << err;
  ASSERT_EQ(data.len, text.size());
  EXPECT_EQ(data.ptr, arena.base);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.ptr), data.len), text);
  // The 64 zero bytes after the data are free room of the arena.
  EXPECT_GE(arena.cap - arena.used, 64u);
  mem::Arena load{};
  ASSERT_TRUE(mem::arena_init(&load, 4 * kPage));
  ASSERT_EQ(mem::alloc(&load, 2 * kPage, kPage).ptr, load.base);
  for (uint64_t page = 0; page < 2; page++) {
    ASSERT_TRUE(mem::move_pages(&arena, page * kPage, &load, (1 - page) * kPage, kPage)) << page;
  }
  for (uint64_t page = 0; page < 2; page++) {
    uint8_t* at = load.base + (1 - page) * kPage;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), kPage), text.substr(page * kPage, kPage)) << page;
    at[0] = '#';
    at[kPage - 1] = '#';
    EXPECT_EQ(at[0], '#');
  }
  mem::release(&load);
  mem::release(&arena);
}

TEST(HasNonAscii, Table) {
  EXPECT_FALSE(driver::has_non_ascii(mem::lit("")));
  EXPECT_FALSE(driver::has_non_ascii(mem::lit("a b\x7f\x01")));
  EXPECT_TRUE(driver::has_non_ascii(mem::lit("ab\x80")));
  EXPECT_TRUE(driver::has_non_ascii(mem::lit("\xff")));
}

}  // namespace
}  // namespace driver_source_test
