#!/usr/bin/python3
"""A decoder of tree streams ("ZRTR", version 4) written from the format
alone with Python's struct module, to check what `zarn tree` writes without
the compiler's own reader.

decode(data) returns a list of files, each a dict with 'name', 'root' (an
id) and 'nodes' (a list of dicts: id, kind, flags, type, span, text,
comment, children as (slot, mode, id)). It raises StreamError for any byte
that breaks the format or the shape of a tree.
"""
import struct

KIND_NAMES = (
    "IDENT INT FLOAT STR CHAR TRUE FALSE NIL ENUMLIT UNARY BINARY CALL TUPLE INDEX FIELD "
    "T_NAME T_GENERIC T_PTR T_SLICE T_ARRAY T_SOA T_AOS T_FN T_TUPLE "
    "LET LETMULTI CONST RET BRK NXT DEFER IF FOR VEC PAR MATCH WHEN ASM BLOCK ASSIGN ASSIGNMULTI EXPR "
    "ARM ATTR PARAM FIELDDECL D_USE D_CONST D_FN D_REC D_UNION D_ENUM D_WHEN D_TEST D_BENCH "
    "FILE NAME ASSUME EXAMPLE EXFAIL"
).split()
assert len(KIND_NAMES) == 60
KIND = {name: i + 1 for i, name in enumerate(KIND_NAMES)}


class StreamError(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise StreamError("truncated at byte %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]


def printable(b, extra=b""):
    return all(0x20 <= c <= 0x7E or c in extra for c in b)


def decode(data):
    if len(data) > 0x10000000:
        raise StreamError("longer than 256 MiB")
    r = Reader(data)
    if r.take(4) != b"ZRTR":
        raise StreamError("bad magic")
    if r.u8() != 4:
        raise StreamError("bad version")
    if r.u8() != 0:
        raise StreamError("flags: the writer writes 0")
    if r.u32() != 60:
        raise StreamError("kind count")
    for k in range(1, 61):
        number, length = r.u8(), r.u8()
        if number != k or r.take(length).decode() != KIND_NAMES[k - 1]:
            raise StreamError("kind table entry %d" % k)
    file_count, type_names = r.u32(), r.u32()
    if not 1 <= file_count <= 256:
        raise StreamError("file count %d" % file_count)
    if type_names != 1 or r.u32() != 0:
        raise StreamError("the writer writes one empty type name")
    files = []
    names = set()
    for _ in range(file_count):
        name_len = r.u32()
        name = r.take(name_len)
        if not 1 <= name_len <= 4096 or not printable(name) or name in names:
            raise StreamError("file name %r" % name)
        parts = name.split(b"/")
        if b"\\" in name or b":" in name or any(p in (b"", b".", b"..") for p in parts):
            raise StreamError("file name %r leaves the module map" % name)
        names.add(name)
        root, count = r.u32(), r.u32()
        if not 1 <= count <= 0x400000:
            raise StreamError("node count %d" % count)
        nodes = []
        last = 0
        for _ in range(count):
            nid, kind, flags, type_index = r.u32(), r.u8(), r.u8(), r.u32()
            span = struct.unpack("<4I", r.take(16))
            text = r.take(r.u32())
            comment = r.take(r.u32())
            children = [(r.u8(), r.u8(), r.u32()) for _ in range(r.u32())]
            if nid <= last or not 1 <= kind <= 60 or type_index != 0:
                raise StreamError("node %d: id order, kind or type index" % nid)
            if len(text) > 65536 or len(comment) > 65536 or not printable(comment, b"\t\n"):
                raise StreamError("node %d: text or comment" % nid)
            last = nid
            nodes.append(dict(id=nid, kind=kind, flags=flags, span=span, text=text, comment=comment,
                              children=children))
        check_shape(name, root, nodes)
        files.append(dict(name=name.decode(), root=root, nodes=nodes))
    if r.pos != len(data):
        raise StreamError("bytes after the last file at %d" % r.pos)
    return files


def check_shape(name, root, nodes):
    by_id = {n["id"]: n for n in nodes}
    if root not in by_id or by_id[root]["kind"] != KIND["FILE"]:
        raise StreamError("%r: root %d" % (name, root))
    parent = {root: root}
    depth = {root: 1}
    queue = [root]
    for nid in queue:
        slots = [c[0] for c in by_id[nid]["children"]]
        if slots != sorted(slots):
            raise StreamError("node %d: children not slot by slot" % nid)
        for slot, mode, cid in by_id[nid]["children"]:
            if cid not in by_id or cid in parent:
                raise StreamError("node %d: child %d missing or shared" % (nid, cid))
            parent[cid] = nid
            depth[cid] = depth[nid] + 1
            if depth[cid] > 1024:
                raise StreamError("node %d: too deep" % cid)
            queue.append(cid)
    if len(parent) != len(nodes):
        raise StreamError("%r: nodes the root does not reach" % name)
