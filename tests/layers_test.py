#!/usr/bin/env python3
"""Checks the direction of every module include in src/.

The layer order lives in src/layers.txt (CMake builds the libraries from the
same table). A file belongs to the layer whose member names it: a file-stem
member (consts/int128) wins over a folder member (consts). A file may include
`"<module>/..."` headers of its own layer and of layers of a lower rank only;
layers of one rank are peers and may not include each other.

  layers_test.py <src dir>        check the tree; exit 1 listing every
                                  upward, sideways or unplaced include
  layers_test.py --self-test      check that the checker itself catches an
                                  upward and a sideways include in a small
                                  tree built for the purpose
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/([^"]+)"', re.M)
SOURCE_ENDINGS = ('.h', '.cpp', '.def')


def read_layers(path):
    """(rank by layer, layer by stem member, layer by folder member)."""
    ranks, stems, folders = {}, {}, {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) < 2 or not fields[0].isdigit():
                raise SystemExit(f'{path}:{number}: want "<rank> <layer> <members...>"')
            rank, layer = int(fields[0]), fields[1]
            if layer in ranks:
                raise SystemExit(f'{path}:{number}: layer {layer} stated twice')
            ranks[layer] = rank
            for member in fields[2:]:
                table = stems if '/' in member else folders
                if member in table:
                    raise SystemExit(f'{path}:{number}: {member} is in two layers')
                table[member] = layer
    return ranks, stems, folders


def layer_of(rel, stems, folders):
    """The layer of a path relative to src/ (a header or a source file)."""
    stem = os.path.splitext(rel)[0]
    if stem in stems:
        return stems[stem]
    return folders.get(rel.split('/', 1)[0])


def check(src):
    """Every bad include of the tree as 'file:line: message' strings."""
    ranks, stems, folders = read_layers(os.path.join(src, 'layers.txt'))
    problems = []
    for root, _dirs, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, '/')
            own = layer_of(rel, stems, folders)
            with open(path, encoding='ascii', errors='replace') as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                line = text.count('\n', 0, m.start()) + 1
                target = f'{m.group(1)}/{m.group(2)}'
                where = f'src/{rel}:{line}'
                if own is None:
                    problems.append(f'{where}: the file is in no layer of layers.txt')
                    break
                other = layer_of(target, stems, folders)
                if other is None:
                    problems.append(f'{where}: "{target}" is in no layer of layers.txt')
                elif other != own and ranks[other] >= ranks[own]:
                    way = 'a peer' if ranks[other] == ranks[own] else 'a higher'
                    problems.append(
                        f'{where}: {own} (rank {ranks[own]}) includes "{target}" of {way} '
                        f'layer, {other} (rank {ranks[other]})')
    return problems


def self_test():
    """The checker finds exactly the bad includes of a made-up tree."""
    files = {
        'layers.txt': '0 base base\n1 low mixed/leaf\n2 mid mid mixed\n2 side side\n3 top top\n',
        'base/a.h': '#include "base/b.h"\n',
        'mixed/leaf.cpp': '#include "base/a.h"\n#include "mixed/leaf.h"\n',
        'mixed/upper.cpp': '#include "mixed/leaf.h"\n#include "mid/m.h"\n',
        'mid/m.cpp': '#include "mixed/upper.h"\n#include "top/t.h"\n',
        'side/s.cpp': '#include "mid/m.h"\n',
        'top/t.cpp': '#include "mid/m.h"\n#include "side/s.h"\n#include "nowhere/x.h"\n',
        'mixed/leaf.h': '#include "mixed/upper.h"\n',
    }
    want = [
        'src/mid/m.cpp:2: mid (rank 2) includes "top/t.h" of a higher layer, top (rank 3)',
        'src/mixed/leaf.h:1: low (rank 1) includes "mixed/upper.h" of a higher layer, mid (rank 2)',
        'src/side/s.cpp:1: side (rank 2) includes "mid/m.h" of a peer layer, mid (rank 2)',
        'src/top/t.cpp:3: "nowhere/x.h" is in no layer of layers.txt',
    ]
    with tempfile.TemporaryDirectory() as d:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
            with open(os.path.join(d, rel), 'w') as f:
                f.write(text)
        got = sorted(check(d))
    if got != want:
        print('the checker reported:\n  ' + '\n  '.join(got) + '\nbut should report:\n  ' +
              '\n  '.join(want))
        return 1
    print('self-test: the four bad includes found, the good ones passed')
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) against the layer order of src/layers.txt')
        return 1
    print('every include goes to the own layer or a lower one')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
