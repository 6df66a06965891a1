#!/usr/bin/python3
"""Runs one CLI case file against the zarn binary.

A case file (*.t) holds a command line, the files the command reads and what
it must print:

    # free comment lines start with '#'
    args: lex main.zr
    status: 1
    env: NAME=value          (optional, repeatable)
    stdout: /dev/full        (optional: standard output goes to /dev/full,
                              or with 'closed' is not open at all; the
                              stdout section must then be missing)
    run: ./p a b             (optional: after the zarn command, which must
                              then end with status 0 and print nothing, run
                              this program in the same directory; status,
                              stdout and stderr describe that run)
    build-says: <line>       (optional, repeatable, with run: a line the
                              zarn command prints on standard error, such
                              as the examples summary; nothing else may be
                              printed)
    time-limit: 3            (optional: the zarn command must end within
                              this many seconds)
    files-after: a.zr b.o    (optional: once the zarn command ended, the
                              case's directory holds exactly these files,
                              so a command that must write nothing shows
                              it)
    processes-left: none     (optional: once the zarn command ended, no
                              process may still work in the case's
                              directory, such as a child it started)
    === file main.zr
    fn main() {}
    === stdout
    0 2 KwFn fn
    === stderr

Every section runs to the next line that starts with '=== '. Text is compared
byte for byte, newlines included. A section header may end in 'hex' (the body
is hexadecimal bytes, blanks and newlines ignored) or 'escaped' (the body is
text in which \\xHH stands for one byte and \\\\ for a backslash; a final
newline of the body is dropped, so write \\x0a where one is meant). A file
section may instead read 'from <path>' and have no body: the file's bytes
come from that path, relative to the case file (a fixture several cases
share). A missing
stdout or stderr section means the stream must be empty; a missing status
means 0.

The command runs in a fresh temporary directory that holds the case's files.
With ZARN_UPDATE=1 in the environment the case file's status, stdout and
stderr are rewritten from what the binary printed.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

TIME_LIMIT = 120


HEX_DIGITS = b"0123456789abcdefABCDEF"


class MalformedCase(Exception):
    """A section body the reader cannot take; `line` counts from the body's
    first line (0), so the caller can name the line of the case file."""

    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


def decode_body(lines, mode):
    if isinstance(mode, tuple):
        if "".join(lines).strip():
            raise SystemExit(f"a 'from {mode[2]}' section has a body")
        with open(mode[1], "rb") as f:
            return f.read()
    text = "".join(lines)
    if mode == "hex":
        for n, line in enumerate(lines):
            bad = re.search(r"[^0-9a-fA-F\s]", line)
            if bad:
                raise MalformedCase(n, f"'{bad.group()}' is not a hexadecimal digit")
        digits = re.sub(r"\s+", "", text)
        if len(digits) % 2:
            raise MalformedCase(len(lines) - 1, "an odd number of hexadecimal digits")
        return bytes.fromhex(digits)
    if mode == "escaped":
        if text.endswith("\n"):
            text = text[:-1]
        out = bytearray()
        i = 0
        raw = text.encode("latin-1")
        while i < len(raw):
            c = raw[i]
            if c == 0x5C and i + 1 < len(raw):
                n = raw[i + 1]
                if n == 0x5C:
                    out.append(0x5C)
                    i += 2
                    continue
                if n == ord("x"):
                    digits = raw[i + 2:i + 4]
                    if len(digits) != 2 or any(d not in HEX_DIGITS for d in digits):
                        shown = raw[i:i + 4].split(b"\n")[0].decode("latin-1")
                        raise MalformedCase(raw.count(b"\n", 0, i),
                                            f"'{shown}' is not \\x and two hexadecimal digits")
                    out.append(int(digits, 16))
                    i += 4
                    continue
            out.append(c)
            i += 1
        return bytes(out)
    return text.encode("latin-1")


def header_number(path, idx, line, value, kind):
    """The number of a header line, or the case file refused with its line."""
    try:
        return kind(value)
    except ValueError:
        raise SystemExit(f"{path}:{idx + 1}: not a number in header line: {line}")


def parse_case(path):
    with open(path, "r", encoding="latin-1", newline="") as f:
        lines = f.readlines()
    header = {"args": None, "status": 0, "env": [], "stdout": None, "run": None, "build_says": [],
              "time_limit": None, "processes_left": None, "files_after": None}
    sections = []  # (kind, name, mode, body lines, header line index)
    cur = None
    for idx, line in enumerate(lines):
        if line.startswith("=== "):
            words = line[4:].split()
            kind = words[0]
            name = None
            mode = "text"
            rest = words[1:]
            if kind == "file":
                name = rest[0]
                rest = rest[1:]
            if rest:
                mode = rest[0]
            if mode == "from":
                if kind != "file" or len(rest) != 2:
                    raise SystemExit(f"{path}: 'from' takes one path, in a file section")
                mode = ("from", os.path.join(os.path.dirname(path), rest[1]), rest[1])
            cur = [kind, name, mode, [], idx]
            sections.append(cur)
            continue
        if cur is not None:
            cur[3].append(line)
            continue
        s = line.rstrip("\n")
        if not s or s.startswith("#"):
            continue
        key, _, value = s.partition(":")
        value = value.strip()
        if key == "args":
            header["args"] = value
        elif key == "status":
            header["status"] = header_number(path, idx, s, value, int)
        elif key == "env":
            header["env"].append(value)
        elif key == "run":
            header["run"] = value
        elif key == "build-says":
            header["build_says"].append(value)
        elif key == "time-limit":
            header["time_limit"] = header_number(path, idx, s, value, float)
        elif key == "files-after":
            header["files_after"] = sorted(value.split())
        elif key == "processes-left" and value == "none":
            header["processes_left"] = value
        elif key == "stdout" and value in ("/dev/full", "closed"):
            header["stdout"] = value
        else:
            raise SystemExit(f"{path}: unknown header line: {s}")
    return lines, header, sections


def encode_expect(data):
    """Chooses the plainest section form that round-trips the bytes."""
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        text = None
    plain_ok = text is not None and all(
        (32 <= ord(ch) < 127) or ch in "\n\t" for ch in text)
    if plain_ok and (not text or text.endswith("\n")) and not any(
            l.startswith("=== ") for l in text.split("\n")):
        return "", text
    # A line feed inside the bytes stays a line break of the body (the
    # reader takes a raw line feed as itself); only a last one is written
    # \x0a, because the reader drops the body's final line break. A line
    # that would start with '=== ' gets its first byte escaped, or it would
    # open a section.
    out = []
    line_start = True
    for i, b in enumerate(data):
        if b == 0x5C:
            out.append("\\\\")
        elif b == 10:
            out.append("\\x0a" if i == len(data) - 1 else "\n")
        elif line_start and data.startswith(b"=== ", i):
            out.append("\\x%02x" % b)
        elif 32 <= b < 127:
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
        line_start = b == 10
    return " escaped", "".join(out) + "\n"


def run_with_stdout(argv, tmp, env, where):
    """Runs the command with standard output on /dev/full or closed; what it
    wrote there is lost, so the result's stdout is empty."""
    if where == "closed":
        r = subprocess.run(argv, cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           preexec_fn=lambda: os.close(1), timeout=TIME_LIMIT)
    else:
        with open(where, "wb") as out:
            r = subprocess.run(argv, cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.PIPE, timeout=TIME_LIMIT)
    r.stdout = b""
    return r


def processes_in(directory):
    """The ids of the processes whose working directory lies in `directory`."""
    root = os.path.realpath(directory)
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue  # gone meanwhile, or not ours to see
        if cwd == root or cwd.startswith(root + "/"):
            found.append(int(pid))
    return found


def main():
    zarn, case = sys.argv[1], sys.argv[2]
    lines, header, sections = parse_case(case)
    if header["args"] is None:
        raise SystemExit(f"{case}: no 'args:' line")
    expect = {"stdout": b"", "stderr": b""}
    with tempfile.TemporaryDirectory(prefix="zarn-cli-") as tmp:
        for kind, name, mode, body, at in sections:
            try:
                data = decode_body(body, mode)
            except MalformedCase as e:
                # 'at' is the section line's index; its body starts on the
                # next line, numbered from 1 for the reader of the message.
                print(f"FAILED: {case}:{at + 2 + e.line}: malformed case file: {e}")
                return 1
            if kind == "file":
                p = os.path.join(tmp, name)
                os.makedirs(os.path.dirname(p), exist_ok=True)
                with open(p, "wb") as f:
                    f.write(data)
            elif kind in ("stdout", "stderr"):
                expect[kind] = data
            else:
                raise SystemExit(f"{case}: unknown section {kind}")
        env = dict(os.environ)
        for e in header["env"]:
            k, _, v = e.partition("=")
            env[k] = v.replace("{tmp}", tmp)
        argv = [zarn] + [a.replace("{tmp}", tmp) for a in shlex.split(header["args"])]
        started = time.monotonic()
        try:
            if header["stdout"] is None:
                r = subprocess.run(argv, cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=TIME_LIMIT)
            else:
                r = run_with_stdout(argv, tmp, env, header["stdout"])
        except subprocess.TimeoutExpired:
            print(f"{case}: timed out after {TIME_LIMIT} s")
            return 1
        took = time.monotonic() - started
        if header["time_limit"] is not None and took > header["time_limit"]:
            print(f"FAILED: {case}: the command took {took:.2f} s, more than {header['time_limit']} s")
            return 1
        if header["processes_left"] is not None:
            left = processes_in(tmp)
            if left:
                print(f"FAILED: {case}: processes left in the case's directory: {left}")
                return 1
        if header["files_after"] is not None:
            found = sorted(os.listdir(tmp))
            if found != header["files_after"]:
                print(f"FAILED: {case}: the directory holds {' '.join(found)}, "
                      f"expected {' '.join(header['files_after'])}")
                return 1
        if header["run"] is not None:
            said = "".join(line + "\n" for line in header["build_says"]).encode("latin-1")
            if r.returncode != 0 or r.stdout or r.stderr != said:
                print(f"FAILED: {case}: the build ended with status {r.returncode}")
                sys.stdout.write((r.stdout + r.stderr).decode("latin-1"))
                return 1
            argv = [a.replace("{tmp}", tmp) for a in shlex.split(header["run"])]
            try:
                r = subprocess.run(argv, cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                print(f"{case}: the run timed out after {TIME_LIMIT} s")
                return 1

    if os.environ.get("ZARN_UPDATE") == "1":
        out = []
        for line in lines:
            if line.startswith("=== "):
                break
            if line.startswith("status:"):
                continue
            out.append(line)
        while out and out[-1].strip() == "":
            out.pop()
        out.append(f"status: {r.returncode}\n")
        for kind, name, mode, body, _ in sections:
            if kind == "file":
                if isinstance(mode, tuple):
                    suffix = " from " + mode[2]
                else:
                    suffix = "" if mode == "text" else " " + mode
                out.append(f"=== file {name}" + suffix + "\n")
                out.extend(body)
        for kind in ("stdout", "stderr"):
            data = getattr(r, kind)
            if data:
                mode, body = encode_expect(data)
                out.append(f"=== {kind}{mode}\n")
                out.append(body)
        with open(case, "w", encoding="latin-1", newline="") as f:
            f.writelines(out)
        print(f"{case}: updated")
        return 0

    ok = True
    if r.returncode != header["status"]:
        print(f"status: expected {header['status']}, got {r.returncode}")
        ok = False
    for kind in ("stdout", "stderr"):
        got = getattr(r, kind)
        if got != expect[kind]:
            ok = False
            print(f"--- {kind} expected ---")
            sys.stdout.write(expect[kind].decode("latin-1"))
            print(f"--- {kind} got ---")
            sys.stdout.write(got.decode("latin-1"))
            print("--- end ---")
    if ok:
        print("ok")
        return 0
    print(f"FAILED: {case}\ncommand: {' '.join(shlex.quote(a) for a in argv)}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
