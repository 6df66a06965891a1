#include "runtime/os.h"
#include "temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace runtime_os_test {
namespace {

using mem::Bytes;

Bytes b(const std::string& s) { return Bytes{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string str(Bytes s) { return std::string(reinterpret_cast<const char*>(s.ptr), s.len); }

// A fresh temporary directory, removed with its files afterwards.
class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string path(const std::string& name) const { return dir_.file(name); }
  void put(const std::string& name, const std::string& text) const {
    int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  std::string message() const {
    uint32_t code = 0;
    uint8_t buf[os::MESSAGE_SIZE];
    uint64_t n = os::system_message(&code, buf, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), n) + " (os error " + std::to_string(code) + ")";
  }
  test_support::TempDir dir_{"zarn_os_"};
};

TEST_F(OsFiles, ReadWholeFiles) {
  // Empty, small, and more than one read piece with a ragged end.
  std::string big(3 * os::CHUNK + 17, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 131 + i / 7);
  for (const std::string& text : {std::string(), std::string("fn main() {}\n"), big}) {
    put("f.zr", text);
    mem::Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, text.size() + 4096));
    mem::Bytes data{};
    ASSERT_TRUE(os::read_file(b(path("f.zr")), &a, &data)) << text.size();
    EXPECT_EQ(data.len, text.size());
    EXPECT_TRUE(str(data) == text);
    EXPECT_EQ(a.used, text.size());
    uint64_t size = 99;
    ASSERT_TRUE(os::file_size(b(path("f.zr")), &size));
    EXPECT_EQ(size, text.size());
    mem::release(&a);
  }
}

TEST_F(OsFiles, OpenFileRefusals) {
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  os::File f{};
  errno = 0;
  EXPECT_EQ(os::open_file(b(path("sub")), &f), os::Open::failed);
  EXPECT_EQ(message(), std::string(strerror(EISDIR)) + " (os error 21)");
  EXPECT_EQ(f.handle, 0);

  errno = 0;
  EXPECT_EQ(os::open_file(b(path("missing.zr")), &f), os::Open::failed);
  EXPECT_EQ(message(), "No such file or directory (os error 2)");

  EXPECT_EQ(os::open_file(b("/dev/null"), &f), os::Open::not_a_disk_file);
  EXPECT_EQ(f.handle, 0);
  EXPECT_EQ(f.size, 0u);

  uint64_t size = 5;
  EXPECT_FALSE(os::file_size(b(path("sub")), &size));
  EXPECT_EQ(size, 0u);
}

// A FIFO without a writer: a blocking open would wait forever, so the open
// runs in a child that the test ends if it has not finished in time.
TEST_F(OsFiles, FifoIsRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  std::string p = path("pipe");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    os::File f{};
    os::Open r = os::open_file(b(p), &f);
    _exit(r == os::Open::not_a_disk_file ? 0 : 1);
  }
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 500 && done == 0; i++) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) usleep(10000);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "open_file blocked on a FIFO";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(OsFiles, ReadOpenFailureGivesTheBlockBack) {
  put("f.zr", "0123456789");
  mem::Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 4096));
  ASSERT_EQ(mem::alloc(&a, 3, 1).len, 3u);
  os::File f{};
  ASSERT_EQ(os::open_file(b(path("f.zr")), &f), os::Open::ok);
  EXPECT_EQ(f.size, 10u);
  // The file is shorter than its recorded size, as when it shrank after the
  // open: the read ends early and fails.
  f.size = 100;
  mem::Bytes data{};
  EXPECT_FALSE(os::read_open(&f, &a, &data));
  EXPECT_EQ(f.handle, 0);
  EXPECT_EQ(data.len, 0u);
  EXPECT_EQ(a.used, 3u);
  for (int i = 3; i < 103; i++) ASSERT_EQ(a.base[i], 0) << i;
  EXPECT_EQ(errno, EIO);

  // An arena too small for the file.
  ASSERT_EQ(os::open_file(b(path("f.zr")), &f), os::Open::ok);
  mem::Arena small{};
  ASSERT_TRUE(mem::arena_init(&small, 8));
  EXPECT_FALSE(os::read_open(&f, &small, &data));
  EXPECT_EQ(small.used, 0u);
  EXPECT_EQ(f.handle, 0);
  // A file that is not open.
  EXPECT_FALSE(os::read_open(&f, &a, &data));
  mem::release(&small);
  mem::release(&a);
}

// Files under /proc report size 0 and are generated when read: they are read
// to their end, into the free room of the arena, which gives back the rest.
TEST(UnsizedFiles, ReadToTheirEnd) {
  struct Case {
    const char* path;
    const char* must_hold;
  };
  for (Case c : {Case{"/proc/self/status", "Name:"}, Case{"/proc/sys/kernel/ostype", "Linux\n"}}) {
    os::File f{};
    ASSERT_EQ(os::open_file(mem::cstr(c.path), &f), os::Open::ok) << c.path;
    EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(os::read_room(&f), os::UNSIZED_LIMIT);
    mem::Arena a{};
    ASSERT_TRUE(mem::arena_init(&a, 64 * 1024));
    ASSERT_EQ(mem::alloc(&a, 5, 1).len, 5u);
    mem::Bytes data{};
    ASSERT_TRUE(os::read_open(&f, &a, &data)) << c.path;
    EXPECT_EQ(f.handle, 0);
    std::string text = str(data);
    EXPECT_NE(text.find(c.must_hold), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    // The text sits right after the earlier block; the room behind it is
    // given back and still zero.
    EXPECT_EQ(data.ptr, a.base + 5);
    EXPECT_EQ(a.used, 5 + data.len);
    for (uint64_t i = a.used; i < a.cap; i++) ASSERT_EQ(a.base[i], 0) << i;
    mem::release(&a);
  }
  // The whole read agrees with what the C library reads from the same file.
  os::File f{};
  ASSERT_EQ(os::open_file(mem::lit("/proc/sys/kernel/ostype"), &f), os::Open::ok);
  mem::Arena a{};
  ASSERT_TRUE(mem::arena_init(&a, 4096));
  mem::Bytes data{};
  ASSERT_TRUE(os::read_open(&f, &a, &data));
  FILE* p = std::fopen("/proc/sys/kernel/ostype", "rb");
  ASSERT_NE(p, nullptr);
  char buf[256];
  size_t n = std::fread(buf, 1, sizeof buf, p);
  std::fclose(p);
  EXPECT_EQ(str(data), std::string(buf, n));
  mem::release(&a);
}

TEST(UnsizedFiles, MoreThanTheFreeRoomFailsAndGivesTheRoomBack) {
  os::File f{};
  ASSERT_EQ(os::open_file(mem::lit("/proc/self/status"), &f), os::Open::ok);
  mem::Arena a{};
  // /proc/self/status holds far more than 64 bytes.
  ASSERT_TRUE(mem::arena_init(&a, 64));
  ASSERT_EQ(mem::alloc(&a, 7, 1).len, 7u);
  mem::Bytes data{};
  errno = 0;
  EXPECT_FALSE(os::read_open(&f, &a, &data));
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(f.handle, 0);
  EXPECT_EQ(data.len, 0u);
  EXPECT_EQ(a.used, 7u);
  for (uint64_t i = 7; i < a.cap; i++) ASSERT_EQ(a.base[i], 0) << i;
  mem::release(&a);
}

// The names in the test directory, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(OsFiles, OutputsAreSwappedInAsNewFilesAndLeaveNoTemporary) {
  mode_t old = umask(022);
  // A new output, executable.
  ASSERT_TRUE(os::write_file_with_mode(b(path("prog")), b("\x7f" "ELF one"), true));
  struct stat st;
  ASSERT_EQ(stat(path("prog").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(st.st_size, 8);
  // Over an older, longer, non-executable file: a new file takes its name
  // (a program still running from the old one keeps its own).
  put("old", "a much longer old content");
  struct stat before;
  ASSERT_EQ(stat(path("old").c_str(), &before), 0);
  ASSERT_TRUE(os::write_file_with_mode(b(path("old")), b("new"), true));
  ASSERT_EQ(stat(path("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_NE(st.st_ino, before.st_ino);
  ASSERT_TRUE(os::write_file_with_mode(b(path("lib.o")), b("o"), false));
  ASSERT_EQ(stat(path("lib.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  umask(old);
  // A directory in the way: the rename fails, nothing is left behind.
  ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
  put("d/keep", "k");
  EXPECT_FALSE(os::write_file_with_mode(b(path("d")), b("x"), true));
  EXPECT_EQ(message(), "Is a directory (os error 21)");
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"d", "lib.o", "old", "prog"}));
  EXPECT_FALSE(os::write_file_with_mode(b(path("no/such/dir/out")), b("x"), false));
  EXPECT_EQ(message(), "No such file or directory (os error 2)");
}

// A symbolic link is followed to the file it names (which need not exist),
// and that file is replaced while the link stays; a socket and a directory
// are refused with the system's code, and the failure names the output.
TEST_F(OsFiles, OutputsBehindLinksAndOfOtherKinds) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  put("real/old", "old");
  ASSERT_EQ(symlink("real/old", path("to-old").c_str()), 0);
  ASSERT_EQ(symlink("to-new", path("chain").c_str()), 0);
  ASSERT_EQ(symlink("real/new", path("to-new").c_str()), 0);
  ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
  os::WriteFailure failure{};
  for (const char* name : {"to-old", "chain"}) {
    ASSERT_TRUE(os::write_file_with_mode(b(path(name)), b("data"), false, &failure)) << name;
    struct stat st;
    ASSERT_EQ(lstat(path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
  EXPECT_EQ(names_in(path("real")), (std::vector<std::string>{"new", "old"}));
  struct stat st;
  ASSERT_EQ(stat(path("real/old").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  ASSERT_EQ(stat(path("real/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  struct Refused {
    const char* name;
    const char* message;
  };
  for (Refused r : {Refused{"real", "Is a directory (os error 21)"},
                    Refused{"loop", "Too many levels of symbolic links (os error 40)"},
                    Refused{"missing/out", "No such file or directory (os error 2)"}}) {
    failure.dir_len = 99;
    EXPECT_FALSE(os::write_file_with_mode(b(path(r.name)), b("x"), false, &failure)) << r.name;
    EXPECT_EQ(message(), r.message);
    EXPECT_EQ(failure.dir_len, 0u) << r.name;
  }
}

TEST_F(OsFiles, WriteFileModesAndContents) {
  mode_t old = umask(022);
  struct Case {
    const char* name;
    bool executable;
    mode_t mode;
  };
  for (Case c : {Case{"prog", true, 0755}, Case{"lib.o", false, 0644}}) {
    ASSERT_TRUE(os::write_file_with_mode(b(path(c.name)), b("\x7f" "ELF data"), c.executable));
    struct stat st;
    ASSERT_EQ(stat(path(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
    EXPECT_EQ(st.st_size, 9);
  }
  ASSERT_TRUE(os::write_file(b(path("plain")), b("x")));
  struct stat st;
  ASSERT_EQ(stat(path("plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // An existing non-executable file overwritten as an executable becomes one,
  // and the old longer contents are truncated away.
  ASSERT_TRUE(os::write_file_with_mode(b(path("lib.o")), b("new"), true));
  ASSERT_EQ(stat(path("lib.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(st.st_size, 3);
  // The umask still applies.
  umask(077);
  ASSERT_TRUE(os::write_file_with_mode(b(path("private")), b("p"), true));
  ASSERT_EQ(stat(path("private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  umask(old);

  EXPECT_FALSE(os::write_file(b(path("no/such/dir/out")), b("x")));
  EXPECT_EQ(message(), "No such file or directory (os error 2)");
  EXPECT_FALSE(os::write_file(b(path("")), b("x")));
}

TEST_F(OsFiles, PathsAreRefusedBeforeAnySystemCall) {
  put("f.zr", "x");
  os::File f{};
  std::string nul = path("f.zr") + std::string(1, '\0');
  std::string high = path("f\xe9.zr");
  for (const std::string& p : {nul, high}) {
    errno = 1234;
    EXPECT_EQ(os::open_file(b(p), &f), os::Open::failed);
    EXPECT_EQ(errno, 1234);
    EXPECT_FALSE(os::write_file(b(p), b("x")));
    EXPECT_EQ(errno, 1234);
    EXPECT_FALSE(os::is_directory(b(p)));
  }
  std::string longest(os::PATH_CAPACITY, 'a');
  os::CPath cp;
  errno = 0;
  EXPECT_FALSE(os::c_path(b(longest), &cp));
  EXPECT_EQ(errno, ENAMETOOLONG);
  ASSERT_TRUE(os::c_path(b(longest.substr(1)), &cp));
  EXPECT_EQ(std::strlen(cp.text), os::PATH_CAPACITY - 1);
}

TEST_F(OsFiles, DirectoryTest) {
  put("f.zr", "x");
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  EXPECT_TRUE(os::is_directory(b(dir_.path())));
  EXPECT_TRUE(os::is_directory(b(path("sub"))));
  EXPECT_TRUE(os::is_directory(b(".")));
  EXPECT_FALSE(os::is_directory(b(path("f.zr"))));
  // The error code of the caller's earlier failure survives the test.
  errno = ENOENT;
  EXPECT_FALSE(os::is_directory(b(path("missing"))));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(OsFiles, IdentityOfOneFileUnderTwoPaths) {
  put("a.zr", "x");
  put("b.zr", "x");
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  uint64_t v1, i1, v2, i2, v3, i3;
  ASSERT_TRUE(os::file_identity(b(path("a.zr")), &v1, &i1));
  ASSERT_TRUE(os::file_identity(b(path("sub/../a.zr")), &v2, &i2));
  ASSERT_TRUE(os::file_identity(b(path("b.zr")), &v3, &i3));
  EXPECT_EQ(v1, v2);
  EXPECT_EQ(i1, i2);
  EXPECT_NE(i1, i3);
  EXPECT_FALSE(os::file_identity(b(path("missing.zr")), &v1, &i1));
  EXPECT_EQ(v1, 0u);
  EXPECT_EQ(i1, 0u);
}

TEST(SystemMessage, TextAndTrimming) {
  uint32_t code = 0;
  uint8_t buf[os::MESSAGE_SIZE];
  errno = ENOENT;
  uint64_t n = os::system_message(&code, buf, sizeof buf);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "No such file or directory");
  // Cut after "No ": the trailing blank is dropped.
  errno = ENOENT;
  n = os::system_message(&code, buf, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "No");
  EXPECT_EQ(os::system_message(&code, buf, 0), 0u);
  // The text of a code kept from an earlier failure, whatever errno is now.
  errno = 0;
  n = os::error_text(ENOSPC, buf, sizeof buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "No space left on device");
  EXPECT_EQ(errno, 0);
}

TEST(Clock, MonotonicTenMegahertz) {
  EXPECT_EQ(os::ticks_per_second(), 10'000'000u);
  uint64_t t0 = os::ticks();
  EXPECT_NE(t0, 0u);
  uint64_t last = t0;
  for (int i = 0; i < 1000; i++) {
    uint64_t t = os::ticks();
    ASSERT_GE(t, last);
    last = t;
  }
  // 20 ms of sleep is at least 200,000 ticks of 100 ns.
  usleep(20000);
  EXPECT_GE(os::ticks() - t0, 200'000u);
}

TEST(CommandLine, ArgumentsAndNarrowing) {
  char a0[] = "zarn";
  char a1[] = "build";
  char a2[] = "caf\xc3\xa9.zr";          // U+00E9: one UTF-16 unit
  char a3[] = "\xf0\x9f\x98\x80!";       // U+1F600: two units
  char a4[] = "x\x80y\xe2\x82";          // stray and cut-off bytes
  char a5[] = "";
  char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
  os::CommandLine cl = os::command_line(6, argv);
  EXPECT_EQ(os::arg_count(&cl), 6u);
  EXPECT_EQ(str(os::arg(&cl, 0)), "zarn");
  EXPECT_EQ(str(os::arg(&cl, 1)), "build");
  EXPECT_EQ(str(os::arg(&cl, 2)), "caf\xff.zr");
  EXPECT_EQ(str(os::arg(&cl, 3)), "\xff\xff!");
  EXPECT_EQ(str(os::arg(&cl, 4)), "x\xffy\xff\xff");
  Bytes empty = os::arg(&cl, 5);
  EXPECT_EQ(empty.len, 0u);
  EXPECT_NE(empty.ptr, nullptr);
  Bytes none = os::arg(&cl, 6);
  EXPECT_EQ(none.ptr, nullptr);
  EXPECT_EQ(none.len, 0u);

  // A command line without even a program name still counts one argument.
  os::CommandLine bare = os::command_line(0, argv);
  EXPECT_EQ(os::arg_count(&bare), 1u);
  EXPECT_EQ(os::arg(&bare, 0).len, 0u);

  // The process-wide command line.
  os::init(2, argv);
  EXPECT_EQ(os::arg_count(), 2u);
  EXPECT_EQ(str(os::arg(1)), "build");
  EXPECT_EQ(os::arg(2).ptr, nullptr);
}

}  // namespace
}  // namespace runtime_os_test
