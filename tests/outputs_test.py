#!/usr/bin/python3
"""Outputs that are not plain files, interrupted builds, and test images that
must not outlive zarn.

    outputs_test.py <zarn> outputs
        -o to a FIFO with a reader, a symbolic link (followed, the link kept),
        a hard link, a directory, a socket, character devices of the test's
        own (mknod; skipped where not permitted) and a read-only directory
        (run as another user under root; skipped when that is not possible).
    outputs_test.py <zarn> interrupt-build <SIGNAL>
        a build interrupted while it writes its output (a preloaded library
        stops zarn at its first write to the unnamed temporary file): the
        previous output is intact and no temporary file is left.
    outputs_test.py <zarn> interrupt-image <SIGNAL>
        `examples --examples-via=image` on a looping example, interrupted:
        once zarn has ended no process of the image's group and no zarn-ex-*
        directory is left.
    outputs_test.py <zarn> image-memory
        an example that allocates without end is stopped by the test image's
        memory limit, well within the time limit, with its own verdict.

Every case runs in a fresh temporary directory and makes its nodes there.
Waits poll with generous limits; nothing sleeps a fixed time.
"""
import ctypes
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
POLL_LIMIT = 60.0
PROGRAM = "i32 main() { ret 0; }\n"
ELF = b"\x7fELF"


def run(zarn, args, cwd, **kw):
    return subprocess.run([zarn] + args, cwd=cwd, capture_output=True, timeout=120, **kw)


def poll(what, test, limit=POLL_LIMIT):
    """Calls test until it gives a true value or the limit passes."""
    deadline = time.monotonic() + limit
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.001)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def leftovers(directory):
    """Temporary output files and test image directories left in directory."""
    return sorted(n for n in os.listdir(directory) if n.endswith(".tmp") or n.startswith("zarn-ex-"))


class Checks:
    def __init__(self):
        self.failures = []

    def eq(self, what, got, want):
        if got != want:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")

    def true(self, what, cond):
        if not cond:
            self.failures.append(what)


def build(zarn, out, cwd, extra=(), **kw):
    return run(zarn, ["build", "--target", "linux", "--tests=off", "-o", out, *extra, "p.zr"], cwd, **kw)


def check_fifo(zarn, d, c):
    os.mkfifo(os.path.join(d, "fifo"), 0o600)
    got = []
    reader = threading.Thread(target=lambda: got.append(read(os.path.join(d, "fifo"))), daemon=True)
    reader.start()
    r = build(zarn, "fifo", d)
    reader.join(timeout=POLL_LIMIT)
    if reader.is_alive():
        # zarn never opened the FIFO: open its writing end once so that the
        # reader's open returns (at end of file) and the failure is reported
        # instead of the script waiting for the thread for ever.
        try:
            os.close(os.open(os.path.join(d, "fifo"), os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        reader.join(timeout=POLL_LIMIT)
    c.eq("fifo: status", (r.returncode, r.stderr), (0, b""))
    c.true("fifo: the reader got the program", bool(got) and got[0][:4] == ELF)
    st = os.lstat(os.path.join(d, "fifo"))
    c.true("fifo: still a FIFO, its mode kept", stat.S_ISFIFO(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600)


def check_links(zarn, d, c):
    os.mkdir(os.path.join(d, "real"))
    write(os.path.join(d, "real", "out"), b"old")
    os.symlink("real/out", os.path.join(d, "lnk"))
    # A chain of two links, the last one dangling: the file is made there.
    os.symlink("lnk2", os.path.join(d, "chain"))
    os.symlink("real/new", os.path.join(d, "lnk2"))
    for name, target in (("lnk", "real/out"), ("chain", "real/new")):
        r = build(zarn, name, d)
        c.eq(f"{name}: status", (r.returncode, r.stderr), (0, b""))
        c.true(f"{name}: still a link", os.path.islink(os.path.join(d, name)))
        data = read(os.path.join(d, target))
        c.true(f"{name}: {target} is the program", data[:4] == ELF)
        c.eq(f"{name}: {target} mode", stat.S_IMODE(os.stat(os.path.join(d, target)).st_mode) & 0o111, 0o111)
    c.eq("links: first link kept", os.readlink(os.path.join(d, "lnk")), "real/out")
    # A hard link is replaced as a whole: its other name keeps the old file.
    write(os.path.join(d, "a"), b"old")
    os.link(os.path.join(d, "a"), os.path.join(d, "b"))
    r = build(zarn, "a", d)
    c.eq("hard link: status", r.returncode, 0)
    c.true("hard link: a is the program", read(os.path.join(d, "a"))[:4] == ELF)
    c.eq("hard link: b keeps the old file", read(os.path.join(d, "b")), b"old")
    # The header follows the same rule.
    os.mkdir(os.path.join(d, "inc"))
    os.symlink("inc/m.h", os.path.join(d, "m.h"))
    write(os.path.join(d, "m.zr"), b"ext i32 one() { ret 1; }\n")
    r = run(zarn, ["build", "--lib", "--target", "linux", "-o", "m.o", "--header", "m.h", "m.zr"], d)
    c.eq("header link: status", (r.returncode, r.stderr), (0, b""))
    c.true("header link: kept", os.path.islink(os.path.join(d, "m.h")))
    c.true("header link: target written", b"one" in read(os.path.join(d, "inc", "m.h")))


def check_refused(zarn, d, c):
    os.mkdir(os.path.join(d, "dir"))
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(os.path.join(d, "sock"))
    try:
        for name, text in (("dir", b"Is a directory (os error 21)"),
                           ("sock", b"No such device or address (os error 6)")):
            r = build(zarn, name, d)
            c.eq(f"{name}: refused", (r.returncode, r.stderr), (2, b"zarn: " + name.encode() + b": " + text + b"\n"))
        c.true("sock: still a socket", stat.S_ISSOCK(os.lstat(os.path.join(d, "sock")).st_mode))
        c.true("dir: still a directory", os.path.isdir(os.path.join(d, "dir")))
    finally:
        sock.close()


def check_devices(zarn, d, c):
    try:
        os.mknod(os.path.join(d, "full"), 0o620 | stat.S_IFCHR, os.makedev(1, 7))
        os.mknod(os.path.join(d, "null"), 0o620 | stat.S_IFCHR, os.makedev(1, 3))
    except OSError as e:
        print(f"skipped: character devices: mknod is not permitted here ({e.strerror})")
        return
    modes = {name: os.lstat(os.path.join(d, name)).st_mode for name in ("full", "null")}
    r = build(zarn, "full", d)
    c.eq("full device", (r.returncode, r.stderr), (2, b"zarn: full: No space left on device (os error 28)\n"))
    r = build(zarn, "null", d)
    c.eq("null device", (r.returncode, r.stderr), (0, b""))
    for name in ("full", "null"):
        st = os.lstat(os.path.join(d, name))
        c.true(f"{name}: still the device, its mode kept",
               stat.S_ISCHR(st.st_mode) and st.st_mode == modes[name])


def as_other_user():
    """A preexec function that runs the command as nobody (under root), or
    None when this process is not root."""
    if os.geteuid() != 0:
        return None

    def drop():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)

    return drop


def check_read_only_directory(zarn, d, c):
    ro = os.path.join(d, "ro")
    os.mkdir(ro)
    write(os.path.join(ro, "out"), b"old")
    os.chmod(ro, 0o555)
    drop = as_other_user()
    if drop is not None:
        # The directory tree and the source must be readable by that user.
        os.chmod(d, 0o755)
        os.chmod(os.path.join(d, "p.zr"), 0o644)
    try:
        r = build(zarn, "ro/out", d, preexec_fn=drop)
    except (OSError, subprocess.SubprocessError) as e:
        print(f"skipped: read-only directory: zarn cannot be run as another user ({e})")
        return
    c.eq("read-only directory", (r.returncode, r.stderr),
         (2, b"zarn: cannot create a temporary file in ro/: Permission denied (os error 13)\n"))
    c.eq("read-only directory: old output kept", read(os.path.join(ro, "out")), b"old")
    c.eq("read-only directory: nothing left", leftovers(ro), [])


def outputs(zarn):
    c = Checks()
    for check in (check_fifo, check_links, check_refused, check_devices, check_read_only_directory):
        with tempfile.TemporaryDirectory(prefix="zarn_outputs_") as d:
            write(os.path.join(d, "p.zr"), PROGRAM.encode())
            check(zarn, d, c)
            c.eq(f"{check.__name__}: leftovers", leftovers(d), [])
    return c.failures


def interrupted(zarn, args, cwd, sig, ready, env=None):
    """Starts zarn, waits until ready(process) gives what the caller needs,
    sends sig (and SIGCONT, for a zarn that stopped itself) and waits for
    zarn to end. Returns zarn's status and what ready gave."""
    p = subprocess.Popen([zarn] + args, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        value = ready(p)
        p.send_signal(sig)
        if sig != signal.SIGKILL:
            os.kill(p.pid, signal.SIGCONT)
        p.wait(timeout=POLL_LIMIT)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    return p.returncode, value


# Preloaded into zarn: the first write to the temporary output (a file
# without a name, O_TMPFILE, or where the file system lacks that a *.tmp
# file) stops zarn there, so the signal lands in the write window on any
# machine, however loaded.
PAUSE_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int paused;

ssize_t write(int fd, const void* buf, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (!paused) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t k = readlink(link, target, sizeof target - 1);
    if (k > 0) {
      target[k] = 0;
      size_t len = strlen(target);
      if (strstr(target, " (deleted)") != NULL || (len > 4 && strcmp(target + len - 4, ".tmp") == 0)) {
        paused = 1;
        raise(SIGSTOP);
      }
    }
  }
  return real(fd, buf, n);
}
"""


def temp_output_kind(pid):
    """How the stopped zarn holds its temporary output: "unnamed" or
    "named"; None when it holds none."""
    fd_dir = f"/proc/{pid}/fd"
    for n in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, n))
        except OSError:
            continue
        if target.endswith(" (deleted)"):
            return "unnamed"
        if target.endswith(".tmp"):
            return "named"
    return None


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def interrupt_build(zarn, signame):
    sig = getattr(signal, signame)
    c = Checks()
    with tempfile.TemporaryDirectory(prefix="zarn_interrupt_") as d:
        shim = os.path.join(d, "pause.so")
        write(os.path.join(d, "pause.c"), PAUSE_SHIM.encode())
        made = subprocess.run(["gcc", "-shared", "-fPIC", "-o", shim, os.path.join(d, "pause.c"), "-ldl"],
                              capture_output=True)
        if made.returncode != 0:
            print("skipped: gcc cannot build the pause library:", made.stderr.decode(errors="replace"))
            return SKIPPED
        os.remove(os.path.join(d, "pause.c"))
        write(os.path.join(d, "p.zr"), PROGRAM.encode())
        write(os.path.join(d, "out"), b"previous output")
        env = dict(os.environ, LD_PRELOAD=shim)
        # A sanitizer build wants its runtime first; the shim only forwards.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")

        def stopped_in_write(p):
            poll("zarn to stop in its write", lambda: process_state(p.pid) in ("T", "t") or p.poll() is not None)
            return temp_output_kind(p.pid) if p.poll() is None else None

        status, kind = interrupted(zarn, ["build", "--target", "linux", "--tests=off", "-o", "out", "p.zr"], d, sig,
                                   stopped_in_write, env)
        c.eq("status", status, -sig)
        if kind == "named" and sig == signal.SIGKILL:
            # Nothing removes a named file after SIGKILL.
            print("skipped: SIGKILL: the file system here has no unnamed temporary files (O_TMPFILE)")
            return SKIPPED
        c.true(f"stopped with a temporary output ({kind})", kind is not None)
        c.eq("previous output intact", read(os.path.join(d, "out")), b"previous output")
        c.eq("left in the directory", sorted(os.listdir(d)), ["out", "p.zr", "pause.so"])
    return c.failures


LOOPING_EXAMPLE = b"""i32 main() { ret 0; }
i32 spin(i32 n)
    test (1) == 1;
{
    i32 y = n;
    for y > 0 {
        y = y + 0;
    }
    ret y;
}
"""

PR_SET_CHILD_SUBREAPER = 36


def image_of(zarn_pid):
    """The pid of zarn's child that runs a test image, once it runs (its
    command line names the image)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if int(fields[1]) == zarn_pid and b"zarn-ex-" in cmdline.split(b"\0")[0]:
            return int(entry)
    return None


def group_gone(group):
    # Orphans of the image come to this process (a subreaper): reap them,
    # so that a killed process does not stay as a zombie of the group.
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return True
    return False


def interrupt_image(zarn, signame):
    sig = getattr(signal, signame)
    c = Checks()
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    with tempfile.TemporaryDirectory(prefix="zarn_image_") as d:
        d = os.path.realpath(d)
        write(os.path.join(d, "a.zr"), LOOPING_EXAMPLE)

        def image_running(p):
            image = poll("the test image to run", lambda: image_of(p.pid))
            if sig == signal.SIGKILL:
                # Nothing can clean up after SIGKILL: the running image must
                # have no name left by then.
                poll("the image's directory to be removed", lambda: not leftovers(d))
            return image

        status, image = interrupted(zarn, ["examples", "--target", "linux", "--examples-via=image",
                                           "--test-timeout=600000", "a.zr"], d, sig, image_running)
        c.eq("status", status, -sig)
        try:
            poll("the image's group to be gone", lambda: group_gone(image))
        except AssertionError as e:
            c.failures.append(str(e))
            os.killpg(image, signal.SIGKILL)
        c.eq("left in the directory", leftovers(d), [])
    return c.failures


# Maps 16 MiB arenas without end (touching one byte of each: the address
# space, not the memory, runs out) until an arena cannot be had and the
# write through its empty slice faults. 1,000 of them would be 16 GiB.
HUNGRY_EXAMPLES = b"""use mem;
i32 main() { ret 0; }
i32 hog(i32 n)
    test (1000) == 0;
{
    i32 i = 0;
    for i < n {
        mem.Arena a;
        mem.arena_init(out a, 16777216);
        []u8 p = slice(a.base, 16777216);
        p[0] = 1;
        i = i + 1;
    }
    ret 0;
}
i32 twice(i32 n)
    test (2) == 4;
{
    ret n * 2;
}
"""


def image_memory(zarn):
    c = Checks()
    with tempfile.TemporaryDirectory(prefix="zarn_memory_") as d:
        write(os.path.join(d, "a.zr"), HUNGRY_EXAMPLES)
        start = time.monotonic()
        r = run(zarn, ["examples", "--target", "linux", "--results", "--test-timeout=60000", "a.zr"], d)
        elapsed = time.monotonic() - start
        c.eq("status", r.returncode, 1)
        c.true(f"ended well within the time limit ({elapsed:.1f} s)", elapsed < 30)
        c.true("out-of-memory verdict: " + r.stdout.decode(errors="replace"),
               b"stop test a.zr:4:5 this example ran out of memory: the test image is limited to 1 GiB\n" in r.stdout)
        c.true("the next example ran: " + r.stdout.decode(errors="replace"), b"pass test a.zr:17:5" in r.stdout)
        c.eq("left in the directory", leftovers(d), [])
    return c.failures


def main():
    zarn, mode = os.path.abspath(sys.argv[1]), sys.argv[2]
    if mode == "outputs":
        failures = outputs(zarn)
    elif mode == "interrupt-build":
        failures = interrupt_build(zarn, sys.argv[3])
    elif mode == "interrupt-image":
        failures = interrupt_image(zarn, sys.argv[3])
    elif mode == "image-memory":
        failures = image_memory(zarn)
    else:
        raise SystemExit(f"unknown mode {mode}")
    if failures == SKIPPED:
        return SKIPPED
    for f in failures:
        print("FAIL", f)
    print(f"{mode} {' '.join(sys.argv[3:])}: {'ok' if not failures else f'{len(failures)} failures'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
