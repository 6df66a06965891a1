#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/bufio.h"
#include "runtime/fmt.h"
#include "runtime/io.h"
#include "temp_dir.h"

namespace runtime_output_test {
namespace {

using mem::Bytes;

Bytes b(const std::string& s) { return Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string str(Bytes s) { return std::string(reinterpret_cast<const char*>(s.ptr), s.len); }

// Puts a message socket in place of a standard descriptor, so that every
// system write arrives as one message and write boundaries can be counted.
class WriteCapture {
 public:
  explicit WriteCapture(int fd) : fd_(fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    ok_ = socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sock_) == 0;
    saved_ = dup(fd_);
    if (ok_) dup2(sock_[0], fd_);
  }
  ~WriteCapture() {
    restore();
    if (ok_) {
      close(sock_[0]);
      close(sock_[1]);
    }
  }
  void restore() {
    if (saved_ >= 0) {
      dup2(saved_, fd_);
      close(saved_);
      saved_ = -1;
    }
  }
  bool ok() const { return ok_; }
  // The writes received since the last call, one string per system write.
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    static char buf[1 << 16];
    for (;;) {
      ssize_t n = recv(sock_[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  int sock_[2] = {-1, -1};
  int saved_ = -1;
  bool ok_ = false;
};

using Writes = std::vector<std::string>;

TEST(Fmt, Decimal) {
  struct Case {
    uint64_t v;
    const char* text;
  };
  for (Case c : {Case{0, "0"}, Case{7, "7"}, Case{10, "10"}, Case{1234567890, "1234567890"},
                 Case{UINT64_MAX, "18446744073709551615"}}) {
    uint8_t buf[fmt::DEC_DIGITS];
    Bytes t = fmt::dec(c.v, buf);
    EXPECT_EQ(str(t), c.text);
    // Right-aligned: the text ends at the last byte of the array.
    EXPECT_EQ(t.ptr + t.len, buf + fmt::DEC_DIGITS);
    EXPECT_EQ(fmt::digits(c.v, buf), fmt::DEC_DIGITS - t.len);
  }
}

TEST(Fmt, SignedDecimal) {
  struct Case {
    int64_t v;
    const char* text;
  };
  for (Case c : {Case{-1, "-1"}, Case{42, "42"}, Case{0, "0"}, Case{INT64_MAX, "9223372036854775807"},
                 Case{INT64_MIN, "-9223372036854775808"}}) {
    uint8_t buf[fmt::DEC_DIGITS];
    EXPECT_EQ(str(fmt::dec_signed(c.v, buf)), c.text);
  }
}

TEST(Fmt, Hexadecimal) {
  struct Case {
    uint64_t v;
    const char* text;
  };
  for (Case c : {Case{0, "0"}, Case{0xABC, "abc"}, Case{0x10, "10"}, Case{UINT64_MAX, "ffffffffffffffff"},
                 Case{0x0123456789abcdefull, "123456789abcdef"}}) {
    uint8_t buf[fmt::HEX_DIGITS];
    Bytes t = fmt::hex(c.v, buf);
    EXPECT_EQ(str(t), c.text);
    EXPECT_EQ(t.ptr + t.len, buf + fmt::HEX_DIGITS);
  }
}

TEST(Writer, FlushPoints) {
  WriteCapture cap(2);
  ASSERT_TRUE(cap.ok());
  uint8_t space[8];
  bufio::Writer w;
  bufio::stderr_writer(&w, space);
  EXPECT_TRUE(w.to_error);
  EXPECT_EQ(w.cap, 8u);
  bufio::write(&w, b("12345"));
  bufio::write(&w, b("678"));
  EXPECT_EQ(w.len, 8u);
  EXPECT_EQ(cap.writes(), Writes{});
  // Does not fit: the 8 buffered bytes go, the 4 are buffered.
  bufio::write(&w, b("abcd"));
  EXPECT_EQ(w.len, 4u);
  EXPECT_EQ(cap.writes(), Writes{"12345678"});
  // As large as the array: the buffered 4, then the 8 directly.
  bufio::write(&w, b("ABCDEFGH"));
  EXPECT_EQ(w.len, 0u);
  EXPECT_EQ(cap.writes(), (Writes{"abcd", "ABCDEFGH"}));
  // Flushing an empty Writer makes no write.
  bufio::flush(&w);
  bufio::write(&w, b("xy"));
  bufio::print_decimal_to(&w, 305);
  bufio::flush(&w);
  EXPECT_EQ(cap.writes(), Writes{"xy305"});
}

TEST(Writer, ZeroCapacitySendsEverySliceDirectly) {
  WriteCapture cap(2);
  ASSERT_TRUE(cap.ok());
  bufio::Writer w;
  bufio::stderr_writer(&w, nullptr, 0);
  bufio::write(&w, b("ab"));
  bufio::write(&w, b(""));
  bufio::write(&w, b("c"));
  bufio::flush(&w);
  EXPECT_EQ(cap.writes(), (Writes{"ab", "c"}));
}

TEST(Writer, StdoutWriterWritesToStandardOutput) {
  WriteCapture out(1);
  WriteCapture err(2);
  ASSERT_TRUE(out.ok() && err.ok());
  uint8_t space[64];
  bufio::Writer w;
  bufio::stdout_writer(&w, space);
  EXPECT_FALSE(w.to_error);
  bufio::write(&w, b("to stdout"));
  bufio::flush(&w);
  bufio::send(true, b("to stderr"));
  Writes o = out.writes(), e = err.writes();
  err.restore();
  out.restore();
  EXPECT_EQ(o, Writes{"to stdout"});
  EXPECT_EQ(e, Writes{"to stderr"});
}

TEST(Io, PrintlnAndHandles) {
  WriteCapture out(1);
  ASSERT_TRUE(out.ok());
  io::println(b(""));
  io::println(b("line"));
  io::print(b(""));
  io::write_all(io::STD_OUTPUT, b("x"));
  io::write_all(1, b("not a handle id"));
  Writes o = out.writes();
  out.restore();
  EXPECT_EQ(o, (Writes{"\n", "line", "\n", "x"}));
}

// Many small pieces and pieces of several MiB, redirected into a file: every
// byte arrives, in order.
TEST(Writer, LargeWritesKeepOrder) {
  test_support::TempDir dir("zarn_writer_");
  ASSERT_TRUE(dir.ok());
  int fd = ::open(dir.file("stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::fflush(stderr);
  int saved = dup(2);
  dup2(fd, 2);
  std::string want;
  static uint8_t space[4096];
  bufio::Writer w;
  bufio::stderr_writer(&w, space);
  uint32_t seed = 1;
  for (int i = 0; i < 3000; i++) {
    seed = seed * 1103515245 + 12345;
    size_t len = (i % 500 == 7) ? (3u << 20) + seed % 1000 : seed % 300;
    std::string piece(len, static_cast<char>('a' + i % 26));
    if (!piece.empty()) piece[0] = static_cast<char>('0' + i % 10);
    want += piece;
    bufio::write(&w, b(piece));
  }
  bufio::flush(&w);
  dup2(saved, 2);
  close(saved);
  std::string got;
  lseek(fd, 0, SEEK_SET);
  char buf[1 << 16];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// Puts /dev/full (every write fails with ENOSPC) or a closed descriptor in
// place of a standard descriptor for the life of the record.
class BrokenStream {
 public:
  BrokenStream(int fd, bool closed) : fd_(fd), saved_(dup(fd)) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (closed) {
      close(fd_);
    } else {
      int full = open("/dev/full", O_WRONLY);
      dup2(full, fd_);
      close(full);
    }
  }
  ~BrokenStream() {
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

TEST(Io, FailedWriteIsReturnedAndKeptForTheStream) {
  // The first failure of standard output is the one kept; standard error is
  // not touched by it. Another test of this program may have failed a write
  // before (the record lives as long as the process): then its code stays.
  uint32_t before = io::stream_error(io::STD_OUTPUT);
  uint32_t first = before != 0 ? before : static_cast<uint32_t>(EBADF);
  {
    BrokenStream closed(1, true);
    EXPECT_EQ(io::print(b("lost")), static_cast<uint32_t>(EBADF));
    // An empty slice makes no system write, so it cannot fail.
    EXPECT_EQ(io::print(b("")), 0u);
  }
  {
    BrokenStream full(1, false);
    EXPECT_EQ(io::print(b("lost")), static_cast<uint32_t>(ENOSPC));
  }
  EXPECT_EQ(io::stream_error(io::STD_OUTPUT), first);
  EXPECT_EQ(io::stream_error(io::STD_ERROR), 0u);
  EXPECT_EQ(io::stream_error(7), 0u);
  // A working stream again: writes succeed, the kept failure stays.
  EXPECT_EQ(io::print(b("")), 0u);
  EXPECT_EQ(io::stream_error(io::STD_OUTPUT), first);
}

TEST(Bufio, WriterKeepsItsFirstFailureAndFinishReportsIt) {
  uint8_t space[8];
  bufio::Writer w;
  bufio::stdout_writer(&w, space);
  EXPECT_EQ(w.error, 0u);
  bufio::write(&w, b("abc"));
  {
    BrokenStream full(1, false);
    // Buffered only: nothing reaches the system yet.
    bufio::write(&w, b("de"));
    EXPECT_EQ(w.error, 0u);
    // Does not fit: the buffered five bytes are flushed and lost.
    bufio::write(&w, b("fghi"));
    EXPECT_EQ(w.error, static_cast<uint32_t>(ENOSPC));
    EXPECT_EQ(w.len, 4u);
  }
  {
    BrokenStream closed(1, true);
    // A later, different failure does not replace the first.
    EXPECT_EQ(bufio::finish(&w), static_cast<uint32_t>(ENOSPC));
    EXPECT_EQ(w.len, 0u);
  }
  // Writer failures are per Writer: a fresh one starts clean and a clean
  // finish reports 0 (an empty flush makes no system write).
  bufio::Writer other;
  bufio::stderr_writer(&other, space);
  EXPECT_EQ(bufio::finish(&other), 0u);
}

}  // namespace
}  // namespace runtime_output_test
