#include "examples/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/interrupt.h"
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
  bool removed;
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

// Removes the image and its directory (once they are gone, an
// interruption has nothing of them left to remove).
void remove_image(ImageFiles* files) {
  if (files->removed) return;
  files->removed = true;
  unlink(files->image.text);
  rmdir(files->dir.text);
  os::unguard_image_files();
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
  files->removed = false;
  uint64_t dir_len = std::strlen(files->dir.text);
  std::memcpy(files->image.text, files->dir.text, dir_len);
  std::memcpy(files->image.text + dir_len, kImageName, sizeof kImageName);
  os::guard_image_files(files->image.text, files->dir.text);
  mem::Bytes path{reinterpret_cast<const uint8_t*>(files->image.text), dir_len + sizeof kImageName - 1};
  if (!os::write_file_with_mode(path, image, true)) {
    remove_image(files);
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

// Markers the child sends before its exec.
constexpr char kTraced = 'T';
constexpr char kUntraced = 'N';
// How much of /proc/<pid>/status is read for VmPeak (the line comes early).
constexpr uint64_t kStatusBytes = 4096;

// What the runner follows of a running image.
struct Watch {
  // The image stops at its exit for the runner to read its address space
  // (ptrace); false where tracing was refused.
  bool traced;
  // The most address space the image had mapped (VmPeak), in bytes, read
  // at its exit; 0 when it was not read.
  uint64_t vm_peak;
};

// The VmPeak of a process, in bytes; 0 when it cannot be read.
uint64_t read_vm_peak(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[kStatusBytes];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = 0;
  const char* at = std::strstr(text, "\nVmPeak:");
  if (at == nullptr) return 0;
  at += 8;
  while (*at == ' ' || *at == '\t') at++;
  uint64_t kib = 0;
  while (*at >= '0' && *at <= '9') kib = kib * 10 + static_cast<uint64_t>(*at++ - '0');
  return kib * 1024;
}

// After the exec the traced image stops with SIGTRAP: from then on it is
// to stop at its exit, and to die if the runner dies. False when it did not
// stop as expected (it then runs untraced, or has ended).
bool begin_trace(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, __WALL) < 0) {
    if (errno != EINTR) return false;
  }
  if (!WIFSTOPPED(status)) return false;
  long options = PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
  bool ok = ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) == 0;
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  return ok;
}

// Lets a traced image that stopped (status from waitpid) go on: at its
// exit after reading its address space, at a signal by delivering the
// signal. Job-control stops are not passed on: a stopped image would only
// wait for the time limit.
void continue_traced(pid_t pid, int status, Watch* watch) {
  if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
    watch->vm_peak = read_vm_peak(pid);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    return;
  }
  int sig = WSTOPSIG(status);
  if (sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) sig = 0;
  ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
}

// Runs in the child between fork and exec; returns only when the image
// could not be executed, with the error code. Before the exec it sends one
// byte on status_fd: kTraced when the compiler traces the image (to read
// its address space as it exits), kUntraced when tracing is refused here.
int exec_image(const ImageFiles* files, bool slow, int out_fd, pid_t parent, int status_fd) {
  // A group of its own: the time limit and an interruption kill it whole.
  setpgid(0, 0);
  // The image dies with the compiler, whatever ends the compiler (a SIGKILL
  // included). The parent may have ended before the request was made.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) return ESRCH;
  int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(out_fd, 2) < 0) return errno;
  os::reset_signals_for_exec();
  char traced = ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? kTraced : kUntraced;
  if (write(status_fd, &traced, 1) != 1) return errno;
  // Last before the exec: the compiler's own address space (large in a
  // sanitizer build) is far above the limit, so nothing may map after it.
  rlimit memory{kTestImageMemoryLimit, kTestImageMemoryLimit};
  if (setrlimit(RLIMIT_AS, &memory) != 0) return errno;
  char* argv[3] = {const_cast<char*>(files->image.text), nullptr, nullptr};
  if (slow) argv[1] = const_cast<char*>(kSlowArgument);
  execve(files->image.text, argv, environ);
  return errno;
}

// Starts the image in a process group of its own (the group's id is its
// pid), standard input from /dev/null, standard output and error on
// out_fd, default signal actions, an empty signal mask and the address-space
// limit, and guards the group against interruption. 0 when it did not
// start. Signals wait while the child is made, so an interruption always
// finds the group guarded once it exists.
pid_t spawn_image(const ImageFiles* files, bool slow, int out_fd, Watch* watch) {
  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return 0;
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    close(status_pipe[0]);
    int err = exec_image(files, slow, out_fd, parent, status_pipe[1]);
    // The pipe closes at a successful exec; a failure sends its code.
    ssize_t written = write(status_pipe[1], &err, sizeof err);
    (void)written;
    _exit(127);
  }
  if (pid > 0) {
    // Also here, so that the group exists before any kill of it.
    setpgid(pid, pid);
    os::guard_image_group(pid);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(status_pipe[1]);
  if (pid < 0) {
    close(status_pipe[0]);
    return 0;
  }
  // The marker, then the exec's error code or, after a successful exec,
  // the end of the pipe.
  char marker = 0;
  int err = 0;
  ssize_t n = 0;
  do {
    n = read(status_pipe[0], &marker, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) {
    do {
      n = read(status_pipe[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
  } else {
    // The child failed before it could send the marker.
    n = 1;
  }
  close(status_pipe[0]);
  if (n == 0) {
    watch->traced = marker == kTraced && begin_trace(pid);
    return pid;
  }
  // Not executed: the child ends by itself.
  os::unguard_image_group();
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

// Whether the kernel maps the image itself (an ELF file) rather than
// reading it as a script through an interpreter that opens it by name.
bool runs_without_its_name(mem::Bytes image) {
  return image.len >= 4 && image.ptr[0] == 0x7f && image.ptr[1] == 'E' && image.ptr[2] == 'L' && image.ptr[3] == 'F';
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
// its process group id, cannot be taken by another process yet. A traced
// child's stops are taken and it is let go on.
bool child_ended(pid_t pid, Watch* watch) {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0) {
      return errno != EINTR;
    }
    if (info.si_pid != pid) return false;
    if (info.si_code != CLD_TRAPPED && info.si_code != CLD_STOPPED) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG | WUNTRACED | __WALL) != pid) return false;
    if (!WIFSTOPPED(status)) return true;
    continue_traced(pid, status, watch);
  }
}

// Collects output until the child ends, the cap is passed or the deadline
// comes. True when the deadline came first.
bool collect_until_end(pid_t pid, int fd, uint64_t deadline, Capture* cap, Watch* watch) {
  for (;;) {
    if (child_ended(pid, watch)) return false;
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
// their parent is gone. Returns the child's wait status and its peak
// resident memory in bytes.
int kill_group(pid_t pid, Watch* watch, uint64_t* peak_bytes) {
  kill(-pid, SIGKILL);
  // Killed: an interruption from here on has no group left to stop.
  os::unguard_image_group();
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t got = wait4(pid, &status, __WALL, &usage);
    if (got < 0 && errno == EINTR) continue;
    // A traced image may still stop at its exit.
    if (got == pid && WIFSTOPPED(status)) {
      continue_traced(pid, status, watch);
      continue;
    }
    break;
  }
  // ru_maxrss counts KiB.
  *peak_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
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

// An image that failed on its own (not stopped at the time limit or the
// output cap) after its memory reached half the address-space limit ran
// out of memory: the limit makes allocations fail, and what the image does
// then (a fault on the missing memory, a failed stack growth) shows only as
// a crash. The wait status cannot tell why an image died, so the memory it
// held is the evidence; half the limit leaves room for the one large
// request that failed.
bool ran_out_of_memory(const TestImageRun* run) {
  return run->timed_out == 0 && run->output_capped == 0 && run->exit_code != 0 &&
         run->peak_memory >= kTestImageMemoryLimit / 2;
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
  Watch watch{};
  pid_t pid = spawn_image(&files, slow, pipe_fds[1], &watch);
  close(pipe_fds[1]);
  if (pid == 0) {
    close(pipe_fds[0]);
    remove_image(&files);
    run->message = mem::lit("the test image cannot be started");
    return false;
  }
  run->process_group = pid;
  // A running executable needs no name: removing it now leaves nothing
  // behind even when the compiler is killed with SIGKILL during the run.
  if (runs_without_its_name(image)) remove_image(&files);
  fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);

  Capture cap{};
  cap.open = true;
  mem::buffer_init(&cap.bytes, 1, kReadChunk);
  bool timed_out = collect_until_end(pid, pipe_fds[0], now_ms() + timeout_ms, &cap, &watch);
  uint64_t resident = 0;
  int status = kill_group(pid, &watch, &resident);
  drain(pipe_fds[0], &cap);
  close(pipe_fds[0]);
  remove_image(&files);

  run->timed_out = timed_out ? 1 : 0;
  run->output_capped = cap.capped ? 1 : 0;
  run->exit_code = exit_code_of(status);
  // The address space the image had mapped at its exit, where it was
  // traced; else its resident peak, which counts also the compiler's own
  // memory that the child held between fork and exec, so only a peak above
  // the compiler's is the image's.
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  if (resident > static_cast<uint64_t>(self.ru_maxrss) * 1024) run->peak_memory = resident;
  if (watch.vm_peak > run->peak_memory) run->peak_memory = watch.vm_peak;
  run->out_of_memory = ran_out_of_memory(run) ? 1 : 0;
  store_output(&cap, output, run);
  mem::buffer_release(&cap.bytes);
  return true;
}

}  // namespace examples
