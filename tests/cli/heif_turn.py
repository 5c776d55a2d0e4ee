#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Copies a HEIF file (HEIC or AVIF, as heif-enc writes them) with its
primary image turned the way a camera records it: an irot box (ANGLE
quarter turns anticlockwise) and, when AXIS is given, an imir box after it
(0: mirrored left to right, 1: top to bottom), both associated with the
primary item as essential. heif-enc has no option of its own for them.

Usage: heif_turn.py IN OUT ANGLE [AXIS]"""
import struct
import sys


def box_at(data, at):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    return size, kind


def children(data, start, end):
    at = start
    while at < end:
        size, kind = box_at(data, at)
        yield at, size, kind
        at += size


def find(data, start, end, kind):
    for at, size, k in children(data, start, end):
        if k == kind:
            return at, size
    raise SystemExit(f"no {kind.decode()} box")


def main():
    source, target, angle = sys.argv[1], sys.argv[2], int(sys.argv[3])
    axis = int(sys.argv[4]) if len(sys.argv) > 4 else None
    data = bytearray(open(source, "rb").read())
    meta, meta_size = find(data, 0, len(data), b"meta")
    body = meta + 12  # a full box: version and flags first
    pitm, _ = find(data, body, meta + meta_size, b"pitm")
    primary = struct.unpack(">H", data[pitm + 12:pitm + 14])[0] if data[pitm + 8] == 0 else \
        struct.unpack(">I", data[pitm + 12:pitm + 16])[0]
    iprp, iprp_size = find(data, body, meta + meta_size, b"iprp")
    ipco, ipco_size = find(data, iprp + 8, iprp + iprp_size, b"ipco")
    ipma, ipma_size = find(data, iprp + 8, iprp + iprp_size, b"ipma")
    count = sum(1 for _ in children(data, ipco + 8, ipco + ipco_size))
    added = struct.pack(">I4sB", 9, b"irot", angle & 3)
    if axis is not None:
        added += struct.pack(">I4sB", 9, b"imir", axis & 1)
    new = [count + 1] + ([count + 2] if axis is not None else [])

    # The primary item's associations, each index with its essential bit.
    version, flags = data[ipma + 8], int.from_bytes(data[ipma + 9:ipma + 12], "big")
    wide = flags & 1
    at = ipma + 16
    entries = struct.unpack(">I", data[ipma + 12:ipma + 16])[0]
    inserted_at, extra = None, b""
    for _ in range(entries):
        item = struct.unpack(">I" if version >= 1 else ">H", data[at:at + (4 if version >= 1 else 2)])[0]
        at += 4 if version >= 1 else 2
        n = data[at]
        if item == primary:
            data[at] = n + len(new)
            inserted_at = at + 1 + n * (2 if wide else 1)
            extra = b"".join(struct.pack(">H", 0x8000 | i) if wide else bytes((0x80 | i,)) for i in new)
        at += 1 + n * (2 if wide else 1)
    if inserted_at is None:
        raise SystemExit("the primary item has no properties")
    # Insert the associations, then the properties (the later place first).
    data[inserted_at:inserted_at] = extra
    data[ipco + ipco_size:ipco + ipco_size] = added
    grown = len(added) + len(extra)
    for box, size, by in ((meta, meta_size, grown), (iprp, iprp_size, grown), (ipco, ipco_size, len(added))):
        struct.pack_into(">I", data, box, size + by)
    ipma += len(added)
    struct.pack_into(">I", data, ipma, ipma_size + len(extra))

    # Items stored in the file past the meta box move by what it grew.
    iloc, _ = find(data, body, meta + meta_size + grown, b"iloc")
    version = data[iloc + 8]
    at = iloc + 12
    offset_size, length_size = data[at] >> 4, data[at] & 15
    base_size, index_size = data[at + 1] >> 4, (data[at + 1] & 15) if version >= 1 else 0
    at += 2
    items = struct.unpack(">H" if version < 2 else ">I", data[at:at + (2 if version < 2 else 4)])[0]
    at += 2 if version < 2 else 4

    def field(size):
        nonlocal at
        value = int.from_bytes(data[at:at + size], "big")
        at += size
        return at - size, value
    for _ in range(items):
        at += 2 if version < 2 else 4
        method = 0
        if version >= 1:
            method = struct.unpack(">H", data[at:at + 2])[0] & 15
            at += 2
        at += 2  # data reference index
        base_at, base = field(base_size)
        extents = struct.unpack(">H", data[at:at + 2])[0]
        at += 2
        if method == 0 and base_size and base:
            data[base_at:base_at + base_size] = (base + grown).to_bytes(base_size, "big")
        for _ in range(extents):
            field(index_size)
            offset_at, offset = field(offset_size)
            field(length_size)
            if method == 0 and not (base_size and base) and offset_size:
                data[offset_at:offset_at + offset_size] = (offset + grown).to_bytes(offset_size, "big")
    open(target, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
