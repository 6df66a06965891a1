#!/usr/bin/env python3
"""Differential test of two zarn parsers on damaged and generated inputs.

Takes the .zr files under tests/ and small generated programs, damages
them at the token level (delete, duplicate, swap, truncate, insert stray
punctuation, insert deep nesting or long operator chains around the depth
limit) and adds random expressions over every operator level, then runs
`parse --positions` of both binaries on each input and compares stdout,
stderr and the exit status. Used when a change to the parser must keep
every tree and every error exactly as it was.

Usage: bench/parse_mutation_compare.py <old zarn> <new zarn> [inputs, default 4000] [seed, default 1]
Prints one line per difference (the input is kept under /tmp) and a summary;
exits 1 if any input differed.
"""
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TOKEN_RE = re.compile(
    r'//[^\n]*|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|[A-Za-z_][A-Za-z0-9_]*'
    r'|0[xXbB][0-9A-Fa-f_]+|[0-9][0-9_.eE]*|\.\.=|\.\.|<<=|>>=|[-+*/%&|^<>=!:]=|::'
    r'|&&|\|\||<<|>>|\s+|.', re.S)

PUNCT = list('(){}[];,.:*&-+!~<>=|^%/$@?') + ['..', '..=', '::', ':=', '==', '&&', '||', '<<']
BINOPS = ['||', '&&', '==', '!=', '<', '<=', '>', '>=', '+', '-', '|', '^', '*', '/', '%',
          '<<', '>>', '&']
PREFIX = ['-', '!', '~', '&', '*']
LEAVES = ['a', 'b', 'x1', '0', '42', '1.5', '"s"', "'c'", 'true', 'false', 'nil', '.red']


CMP = {'==', '!=', '<', '<=', '>', '>='}


def binop(rng):
    """An operator; comparisons rarely, so most random chains stay valid."""
    op = rng.choice(BINOPS)
    while op in CMP and rng.random() < 0.85:
        op = rng.choice(BINOPS)
    return op


def tokens(text):
    return TOKEN_RE.findall(text)


def rand_expr(rng, depth):
    """A random expression, mostly well formed, over all operator levels."""
    r = rng.random()
    if depth <= 0 or r < 0.25:
        e = rng.choice(LEAVES)
    elif r < 0.55:
        e = ' '.join(rand_expr(rng, depth - 1) + ' ' + binop(rng)
                     for _ in range(rng.randint(1, 3))) + ' ' + rand_expr(rng, depth - 1)
    elif r < 0.65:
        e = rng.choice(PREFIX) + rand_expr(rng, depth - 1)
    elif r < 0.75:
        e = '(' + rand_expr(rng, depth - 1) + ')'
    elif r < 0.85:
        args = ', '.join(rand_expr(rng, depth - 1) for _ in range(rng.randint(0, 3)))
        e = rng.choice(['f', 'io.print', 'math.fmod', 'math.fma', 'g.h.k']) + '(' + args + ')'
    elif r < 0.92:
        e = rand_expr(rng, depth - 1) + '[' + rand_expr(rng, depth - 1) + ']'
    else:
        e = rand_expr(rng, depth - 1) + rng.choice(['..', '..=']) + rand_expr(rng, depth - 1)
    if rng.random() < 0.15:
        e += rng.choice(['.len', '.x.y', '(1)', '[i]', '()'])
    return e


def chain(rng):
    """A construct whose nesting lies around the depth limit."""
    n = rng.randint(240, 262)
    kind = rng.randrange(11)
    if kind == 0:
        return '(' * n + 'a' + ')' * n
    if kind == 1:
        return rng.choice(PREFIX) * n + 'a'
    if kind == 2:
        return 'a' + '.b' * n
    if kind == 3:
        return 'f' + '()' * n
    if kind == 4:
        op = rng.choice(BINOPS)
        return ' {} '.format(op).join(['a'] * n)
    if kind == 5:
        return ' '.join(rng.choice(LEAVES) + ' ' + rng.choice(BINOPS) for _ in range(n)) + ' b'
    if kind == 6:
        return 'a' + '[i]' * n
    if kind == 7:
        # Right-nested: each level opens a new frame of a higher level.
        ops = ['||', '&&', '==', '+', '*']
        return ' '.join('a ' + ops[i % 5] for i in range(n)) + ' a'
    if kind == 8:
        return '-(' * (n // 2) + 'a' + ')' * (n // 2)
    # A flat chain of one level whose operands are products, unary or
    # postfix expressions: the higher levels open and close around each
    # operand while the chain's own level keeps growing.
    lo = rng.choice(['||', '&&', '+', '-', '|'])
    hi = {'||': ['&&', '+', '*', '=='], '&&': ['+', '*', '<'], '+': ['*', '/', '<<'],
          '-': ['*', '%'], '|': ['&', '>>']}[lo]
    nonleaf = ['f(a)', '-a', 'a.b', '(a)', 'a[1]', '!b', 'g(a + 1)', '*p']
    pieces = []
    for _ in range(n):
        k = rng.randint(1, 3)
        ops = [rng.choice(hi) for _ in range(k - 1)]
        items = [rng.choice(nonleaf + LEAVES) for _ in range(k)]
        pieces.append(' '.join(x + ' ' + o for x, o in zip(items, ops)) + ' ' + items[-1])
    return (' ' + lo + ' ').join(pieces)


def body(stmts):
    return 'u32 f(u32 a) {\n' + ''.join('    ' + s + '\n' for s in stmts) + '}\n'


def mutate(rng, text):
    toks = tokens(text)
    if not toks:
        return text
    for _ in range(rng.randint(1, 3)):
        i = rng.randrange(len(toks))
        m = rng.randrange(8)
        if m == 0:
            del toks[i]
        elif m == 1:
            toks.insert(i, toks[i])
        elif m == 2 and i + 1 < len(toks):
            toks[i], toks[i + 1] = toks[i + 1], toks[i]
        elif m == 3:
            toks = toks[:i]
        elif m == 4:
            toks.insert(i, rng.choice(PUNCT))
        elif m == 5:
            toks.insert(i, ' ' + chain(rng) + ' ')
        elif m == 6:
            toks.insert(i, ' ' + rand_expr(rng, 3) + ' ')
        else:
            toks[i] = rng.choice(PUNCT + BINOPS)
        if not toks:
            break
    return ''.join(toks)


def generated(rng):
    stmts = []
    for _ in range(rng.randint(1, 8)):
        e = rand_expr(rng, rng.randint(1, 5))
        stmts.append(rng.choice(['x := {};', 'u32 y = {};', '{};', 'ret {};', 'z = {};',
                                 'for {} {{ }}', 'if {} {{ }} else {{ }}', 'f({}, wr q);'])
                     .format(e))
    if rng.random() < 0.3:
        stmts.append('x := {};'.format(chain(rng)))
    return body(stmts)


def run(zarn, path):
    r = subprocess.run([zarn, 'parse', '--positions', path], capture_output=True)
    return r.returncode, r.stdout, r.stderr


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    old, new = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 4000
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    seeds = []
    for root, _, files in os.walk(os.path.join(HERE, 'tests')):
        for f in sorted(files):
            if f.endswith('.zr'):
                with open(os.path.join(root, f), encoding='utf-8', errors='replace') as fh:
                    seeds.append(fh.read())
    tmp = tempfile.mkdtemp(prefix='parse_cmp_')
    for s in range(4):
        out = os.path.join(tmp, 'gen{}.zr'.format(s))
        subprocess.run([sys.executable, os.path.join(HERE, 'bench', 'gen_source.py'), out,
                        '0.01', str(s + 11)], check=True)
        with open(out, encoding='utf-8') as fh:
            seeds.append(fh.read())
    differences = 0
    errors = 0
    path = os.path.join(tmp, 'in.zr')
    for n in range(count):
        kind = n % 3
        if kind == 0:
            text = generated(rng)
        elif kind == 1:
            text = mutate(rng, rng.choice(seeds))
        else:
            text = mutate(rng, generated(rng))
        with open(path, 'w', encoding='utf-8') as fh:
            fh.write(text)
        a = run(old, path)
        b = run(new, path)
        if a[0] != 0:
            errors += 1
        if a != b:
            differences += 1
            keep = os.path.join(tmp, 'diff{}.zr'.format(n))
            os.replace(path, keep)
            print('differs: {} (status {} -> {})'.format(keep, a[0], b[0]))
    print('{} inputs, {} with parse errors, {} differences'.format(count, errors, differences))
    return 1 if differences else 0


if __name__ == '__main__':
    sys.exit(main())
