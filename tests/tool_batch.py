"""One start of an LLVM reader for all the files of a test.

Each start of llvm-readelf, llvm-readobj, llvm-objdump or llvm-mc loads the
LLVM library and registers its thousands of options: about 0.1 s of CPU
time on a quiet machine and 0.3 s on a busy one, far more than reading a
small executable. A test that read each build on its own spent most of its
time starting these tools, so the tests give one start all their files and
split what it prints by file here.

The readers print each file's part after a line that names the file
("File: <path>" for llvm-readelf and llvm-readobj, "<path>:\tfile format
..." for llvm-objdump), and name the file in each warning and error
('<path>'). An error ends the run: the files after it are not read, and
have no part.
"""
import subprocess

TIME_LIMIT = 120


class Reading:
    """What a reader printed for each file: `parts[path]` (absent for a
    file it did not reach) and `said[path]`, the lines of its standard error
    that name the file; `status` and `stderr` of the whole run."""

    def __init__(self, status, stderr, parts, said):
        self.status = status
        self.stderr = stderr
        self.parts = parts
        self.said = said

    def problem(self, path):
        """What is wrong with the reading of path: the messages that name
        it; or, when none does, the whole standard error if the run failed
        or printed a line that names no file, or that the file was not
        read; None when nothing."""
        if self.said.get(path):
            return "\n".join(self.said[path])
        named = {line for lines in self.said.values() for line in lines}
        unnamed = [line for line in self.stderr.splitlines() if line not in named]
        if unnamed or (self.status != 0 and not named):
            return f"status {self.status}: {self.stderr}"
        if path not in self.parts:
            return f"not read (status {self.status}): {self.stderr}"
        return None


def read(tool_args, paths, starts_part):
    """Runs tool_args with every path after them and splits the output at
    the lines where starts_part(line, path) holds for the next path;
    starts_part None: the output is the one path's, with no such line."""
    if not paths:
        return Reading(0, "", {}, {})
    r = subprocess.run(tool_args + list(paths), capture_output=True, text=True, timeout=TIME_LIMIT)
    parts, said = {}, {}
    for line in r.stderr.splitlines():
        for p in paths:
            if f"'{p}'" in line:
                said.setdefault(p, []).append(line)
    if starts_part is None:
        if r.returncode == 0 or r.stdout:
            parts[paths[0]] = r.stdout
        return Reading(r.returncode, r.stderr, parts, said)
    current, lines, k = None, [], 0
    for line in r.stdout.splitlines(keepends=True):
        if k < len(paths) and starts_part(line, paths[k]):
            if current is not None:
                parts[current] = "".join(lines)
            current, lines, k = paths[k], [], k + 1
            continue
        lines.append(line)
    if current is not None:
        parts[current] = "".join(lines)
    return Reading(r.returncode, r.stderr, parts, said)


def titled(line, path):
    """llvm-readelf's and llvm-readobj's line before a file's part, printed
    when they read more than one file."""
    return line.rstrip("\n") == f"File: {path}"


def readelf(args, paths):
    """llvm-readelf with the arguments over every path."""
    return read(["llvm-readelf"] + args, paths, titled if len(paths) > 1 else None)


def readobj(args, paths):
    """llvm-readobj with the arguments over every path."""
    return read(["llvm-readobj"] + args, paths, titled if len(paths) > 1 else None)


def objdump(args, paths):
    """llvm-objdump with the arguments over every path: each part starts
    with a line "<path>:\tfile format <name>"."""
    return read(["llvm-objdump"] + args, paths, lambda line, path: line.startswith(f"{path}:\tfile format "))
