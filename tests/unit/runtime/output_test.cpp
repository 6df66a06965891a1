#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/bufio.h"
#include "runtime/fmt.h"
#include "runtime/io.h"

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
  char path[] = "/tmp/zarn_writer_XXXXXX";
  int fd = mkstemp(path);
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
  unlink(path);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

}  // namespace
