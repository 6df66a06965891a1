#include "examples/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/os.h"

extern char** environ;

namespace examples {

namespace {

// Name of the private directory's template and of the image in it.
constexpr char kDirTemplate[] = "zarn-ex-XXXXXX";
constexpr char kImageName[] = "/image";
// The one extra argument that makes the image run in slow mode.
constexpr char kSlowArgument[] = "-";
// How often the runner looks whether the image ended while its output pipe
// is still open (a process it started may hold the pipe): 20 ms keeps the
// cost of a finished run small without busy waiting.
constexpr int kPollSliceMs = 20;
// How long the runner waits for the killed group's processes to be reaped
// and for the last output to drain.
constexpr uint64_t kKillWaitMs = 5000;
// A death by signal s reads as this plus s, as a shell reports it.
constexpr uint32_t kSignalExitBase = 0x80;
// The plain line that ends the output of an image stopped at the cap.
constexpr char kCapLine[] = "\nthe test image was stopped: its output passed 16 MiB\n";
constexpr uint64_t kReadChunk = 64 * 1024;

// The private directory and the image file in it.
struct ImageFiles {
  os::CPath dir;
  os::CPath image;
};

uint64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

void sleep_ms(uint64_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  nanosleep(&t, nullptr);
}

// Makes a private directory (mode 0700, a name nobody can predict) under
// parent, a directory text that is empty or ends with a separator, and
// writes the image into it. False with nothing left behind on failure.
bool write_image_in(mem::Bytes parent, mem::Bytes image, ImageFiles* files) {
  uint64_t tail = sizeof kDirTemplate - 1 + sizeof kImageName;
  if (parent.len + tail >= sizeof files->dir.text) return false;
  // c_path refuses a 0 byte or a byte of 0x80 and above in the directory.
  if (!os::c_path(parent, &files->dir)) return false;
  std::memcpy(files->dir.text + parent.len, kDirTemplate, sizeof kDirTemplate);
  if (mkdtemp(files->dir.text) == nullptr) return false;
  uint64_t dir_len = std::strlen(files->dir.text);
  std::memcpy(files->image.text, files->dir.text, dir_len);
  std::memcpy(files->image.text + dir_len, kImageName, sizeof kImageName);
  mem::Bytes path{reinterpret_cast<const uint8_t*>(files->image.text), dir_len + sizeof kImageName - 1};
  if (!os::write_file_with_mode(path, image, true)) {
    unlink(files->image.text);
    rmdir(files->dir.text);
    return false;
  }
  return true;
}

// The temporary directory with a separator after it: TMPDIR when set and
// not empty, else /tmp/.
bool temp_parent(os::CPath* out, mem::Bytes* parent) {
  const char* env = std::getenv("TMPDIR");
  if (env == nullptr || env[0] == 0) env = "/tmp";
  uint64_t n = std::strlen(env);
  if (n + 2 > sizeof out->text) return false;
  std::memcpy(out->text, env, n);
  if (out->text[n - 1] != '/') out->text[n++] = '/';
  out->text[n] = 0;
  *parent = mem::Bytes{reinterpret_cast<const uint8_t*>(out->text), n};
  return true;
}

void remove_image(const ImageFiles* files) {
  unlink(files->image.text);
  rmdir(files->dir.text);
}

// Starts the image in a process group of its own (the group's id is its
// pid), standard input from /dev/null, standard output and error on
// out_fd, default signal actions and an empty signal mask whatever the
// compiler has. 0 when it did not start.
pid_t spawn_image(const ImageFiles* files, bool slow, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return 0;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return 0;
  }
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, out_fd, 1) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, out_fd, 2) == 0 &&
            posix_spawnattr_setpgroup(&attr, 0) == 0 && posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
            posix_spawnattr_setsigmask(&attr, &none) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                POSIX_SPAWN_SETSIGMASK) == 0;
  pid_t pid = 0;
  if (ok) {
    char* argv[3] = {const_cast<char*>(files->image.text), nullptr, nullptr};
    if (slow) argv[1] = const_cast<char*>(kSlowArgument);
    if (posix_spawn(&pid, files->image.text, &actions, &attr, argv, environ) != 0) pid = 0;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Output collected so far, in a doubling buffer of bytes.
struct Capture {
  mem::Buffer bytes;
  bool capped;
  bool open;
};

// Reads what the pipe holds now. Past the cap the rest is dropped and the
// capture marked capped; at end of file it is marked closed.
void read_available(int fd, Capture* cap) {
  uint8_t chunk[kReadChunk];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0 || errno != EAGAIN) cap->open = false;
      return;
    }
    uint64_t keep = static_cast<uint64_t>(n);
    uint64_t room = kTestOutputCap - (sizeof kCapLine - 1) - cap->bytes.length;
    if (keep > room) {
      keep = room;
      cap->capped = true;
    }
    // A failed append loses output, never the run: the runner is best
    // effort once the image started.
    mem::buffer_append(&cap->bytes, chunk, keep);
    if (cap->capped) {
      mem::buffer_append(&cap->bytes, reinterpret_cast<const uint8_t*>(kCapLine), sizeof kCapLine - 1);
      return;
    }
  }
}

// Whether the child has ended, leaving it unreaped so that its pid, and so
// its process group id, cannot be taken by another process yet.
bool child_ended(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

// Collects output until the child ends, the cap is passed or the deadline
// comes. True when the deadline came first.
bool collect_until_end(pid_t pid, int fd, uint64_t deadline, Capture* cap) {
  for (;;) {
    if (child_ended(pid)) return false;
    uint64_t now = now_ms();
    if (now >= deadline) return true;
    uint64_t slice = deadline - now < kPollSliceMs ? deadline - now : kPollSliceMs;
    if (cap->open) {
      pollfd p{fd, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(slice));
      if (r > 0) read_available(fd, cap);
      if (cap->capped) return false;
    } else {
      sleep_ms(slice);
    }
  }
}

// Kills every process of the group, reaps the child, then reaps the
// group's other processes, which the runner inherits as the subreaper once
// their parent is gone. Returns the child's wait status.
int kill_group(pid_t pid) {
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  uint64_t deadline = now_ms() + kKillWaitMs;
  for (;;) {
    int other = 0;
    if (waitpid(-pid, &other, WNOHANG) > 0) continue;
    // Zombies still count as members, so the group is gone only when the
    // last of them was reaped. A process that left the group is out of
    // reach and not waited for.
    if (kill(-pid, 0) != 0 || now_ms() >= deadline) break;
    kill(-pid, SIGKILL);
    sleep_ms(1);
  }
  return status;
}

// Reads what the killed group left in the pipe, for at most the kill wait.
void drain(int fd, Capture* cap) {
  uint64_t deadline = now_ms() + kKillWaitMs;
  while (cap->open && !cap->capped) {
    uint64_t now = now_ms();
    if (now >= deadline) return;
    pollfd p{fd, POLLIN, 0};
    uint64_t left = deadline - now;
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return;
    read_available(fd, cap);
  }
}

uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return kSignalExitBase + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

// Moves the capture into the caller's arena, replacing the arena by one of
// exactly the output's size when it has not the room. The output stays
// empty when that fails.
void store_output(const Capture* cap, mem::Arena* arena, TestImageRun* run) {
  uint64_t n = cap->bytes.length;
  if (n == 0) return;
  if (arena->cap - arena->used < n) {
    mem::release(arena);
    if (!mem::arena_init(arena, n)) return;
  }
  mem::MutBytes room = mem::alloc(arena, n, 1);
  if (room.ptr == nullptr) return;
  mem::copy(room, mem::buffer_bytes(&cap->bytes));
  run->output = mem::Bytes{room.ptr, n};
}

}  // namespace

bool run_test_image(mem::Bytes image, mem::Bytes dir, bool slow, uint32_t timeout_ms, mem::Arena* output,
                    TestImageRun* run) {
  *run = TestImageRun{};
  ImageFiles files{};
  if (!write_image_in(dir, image, &files)) {
    os::CPath temp{};
    mem::Bytes parent{};
    if (!temp_parent(&temp, &parent) || !write_image_in(parent, image, &files)) {
      run->message = mem::lit("the test image cannot be written next to the output or to the temporary directory");
      return false;
    }
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    remove_image(&files);
    run->message = mem::lit("the test image output file cannot be created");
    return false;
  }
  // Orphans of the image (processes whose parent it killed or that outlived
  // it) become the runner's children, so it can wait for them to be gone.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  pid_t pid = spawn_image(&files, slow, pipe_fds[1]);
  close(pipe_fds[1]);
  if (pid == 0) {
    close(pipe_fds[0]);
    remove_image(&files);
    run->message = mem::lit("the test image cannot be started");
    return false;
  }
  run->process_group = pid;
  fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);

  Capture cap{};
  cap.open = true;
  mem::buffer_init(&cap.bytes, 1, kReadChunk);
  bool timed_out = collect_until_end(pid, pipe_fds[0], now_ms() + timeout_ms, &cap);
  int status = kill_group(pid);
  drain(pipe_fds[0], &cap);
  close(pipe_fds[0]);
  remove_image(&files);

  run->timed_out = timed_out ? 1 : 0;
  run->output_capped = cap.capped ? 1 : 0;
  run->exit_code = exit_code_of(status);
  store_output(&cap, output, run);
  mem::buffer_release(&cap.bytes);
  return true;
}

}  // namespace examples
