// The interruption clean-up, in forked children that install it and are
// then sent a signal: what is guarded is removed (a temporary file, a test
// image's file and directory, its process group), the child ends by the
// same signal, and a signal the process started with ignored stays ignored.
#include "runtime/interrupt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "temp_dir.h"

namespace runtime_interrupt_test {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void touch(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) close(fd);
}

// Runs body in a forked child and returns its wait status.
template <typename Body>
int in_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(InterruptCleanup, GuardedFilesGoAndTheProcessEndsByTheSignal) {
  test_support::TempDir dir("zarn_interrupt_");
  ASSERT_TRUE(dir.ok());
  std::string temp = dir.file("out.1-0.tmp");
  std::string kept = dir.file("out.1-1.tmp");
  std::string image_dir = dir.file("zarn-ex-a");
  std::string image = image_dir + "/image";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    touch(temp);
    touch(kept);
    ASSERT_EQ(mkdir(image_dir.c_str(), 0700), 0);
    touch(image);
    int status = in_child([&] {
      os::install_interrupt_cleanup();
      os::guard_temp_file(kept.c_str());
      os::unguard_temp_file();
      os::guard_temp_file(temp.c_str());
      os::guard_image_files(image.c_str(), image_dir.c_str());
      raise(sig);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(exists(temp));
    EXPECT_FALSE(exists(image));
    EXPECT_FALSE(exists(image_dir));
    // An entry that was unguarded is left alone.
    EXPECT_TRUE(exists(kept));
  }
}

TEST(InterruptCleanup, GuardedGroupIsKilledAndReaped) {
  test_support::TempDir dir("zarn_interrupt_");
  ASSERT_TRUE(dir.ok());
  std::string group_file = dir.file("group");
  int status = in_child([&] {
    os::install_interrupt_cleanup();
    pid_t image = fork();
    if (image == 0) {
      setpgid(0, 0);
      for (;;) pause();
    }
    setpgid(image, image);
    // The test learns the group through a file, as it outlives this child.
    std::string text = std::to_string(image);
    int fd = open(group_file.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
      ssize_t n = write(fd, text.data(), text.size());
      (void)n;
      close(fd);
    }
    os::guard_image_group(image);
    raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  int fd = open(group_file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buf[32] = {};
  ASSERT_GT(read(fd, buf, sizeof buf - 1), 0);
  close(fd);
  pid_t group = static_cast<pid_t>(std::stol(buf));
  // Killed and reaped by the handler before the child ended: no member,
  // not even a zombie, is left.
  EXPECT_NE(kill(-group, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

TEST(InterruptCleanup, IgnoredSignalStaysIgnored) {
  test_support::TempDir dir("zarn_interrupt_");
  ASSERT_TRUE(dir.ok());
  std::string temp = dir.file("out.1-0.tmp");
  touch(temp);
  int status = in_child([&] {
    signal(SIGHUP, SIG_IGN);
    os::install_interrupt_cleanup();
    os::guard_temp_file(temp.c_str());
    raise(SIGHUP);
    _exit(7);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  EXPECT_TRUE(exists(temp));
}

}  // namespace
}  // namespace runtime_interrupt_test
