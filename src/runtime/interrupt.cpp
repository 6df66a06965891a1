#include "runtime/interrupt.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/os.h"

namespace os {

namespace {

// The signals that end zarn with clean-up: Ctrl-C, a polite kill, and the
// loss of the terminal.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How long the handler waits for a killed test image's processes to be
// reaped: a process killed with SIGKILL ends at once unless it is stuck in
// the kernel, and an interrupted compiler must not hang on one.
constexpr int64_t kReapWaitNs = 2'000'000'000;

// What the handler removes. Each entry is armed (its flag or its group set)
// only after its text is complete.
struct InterruptRecord {
  volatile sig_atomic_t temp_armed;
  char temp_path[PATH_CAPACITY];
  volatile sig_atomic_t image_files_armed;
  char image_path[PATH_CAPACITY];
  char image_dir[PATH_CAPACITY];
  volatile sig_atomic_t image_group;
};

// The one process-wide record (see interrupt.h for why it exists).
InterruptRecord interrupt_record;

void copy_text(char* to, const char* from) {
  uint64_t n = std::strlen(from);
  if (n >= PATH_CAPACITY) n = PATH_CAPACITY - 1;
  std::memcpy(to, from, n);
  to[n] = 0;
}

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Kills the group and reaps its processes that are this process's children
// (the image, and the orphans it left, which come here as to their
// subreaper) until none is left or the wait ends.
void kill_and_reap(pid_t group) {
  kill(-group, SIGKILL);
  int64_t deadline = monotonic_ns() + kReapWaitNs;
  for (;;) {
    int status = 0;
    pid_t reaped = waitpid(-group, &status, WNOHANG);
    if (reaped > 0) continue;
    if (reaped < 0 && errno != EINTR) return;  // no child of the group left
    if (monotonic_ns() >= deadline) return;
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

void on_interrupt(int sig) {
  int saved = errno;
  pid_t group = interrupt_record.image_group;
  if (group > 0) kill_and_reap(group);
  if (interrupt_record.image_files_armed) {
    unlink(interrupt_record.image_path);
    rmdir(interrupt_record.image_dir);
  }
  if (interrupt_record.temp_armed) unlink(interrupt_record.temp_path);
  // End by the same signal, so that the parent (a shell, make) sees the
  // interruption and stops too.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  errno = saved;
  _exit(128 + sig);
}

}  // namespace

void install_interrupt_cleanup() {
  struct sigaction act {};
  act.sa_handler = on_interrupt;
  // The other interrupting signals wait while one is handled, so the
  // record is cleaned once.
  sigemptyset(&act.sa_mask);
  for (int s : kInterruptSignals) sigaddset(&act.sa_mask, s);
  for (int s : kInterruptSignals) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    sigaction(s, &act, nullptr);
  }
}

void guard_temp_file(const char* path) {
  interrupt_record.temp_armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copy_text(interrupt_record.temp_path, path);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  interrupt_record.temp_armed = 1;
}

void unguard_temp_file() { interrupt_record.temp_armed = 0; }

void guard_image_files(const char* image, const char* dir) {
  interrupt_record.image_files_armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copy_text(interrupt_record.image_path, image);
  copy_text(interrupt_record.image_dir, dir);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  interrupt_record.image_files_armed = 1;
}

void unguard_image_files() { interrupt_record.image_files_armed = 0; }

void guard_image_group(int32_t group) { interrupt_record.image_group = group; }

void unguard_image_group() { interrupt_record.image_group = 0; }

void reset_signals_for_exec() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // SIGKILL and SIGSTOP refuse the call; every other signal takes it.
  for (int s = 1; s < NSIG; s++) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace os
