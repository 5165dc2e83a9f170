#!/usr/bin/python3
"""Reads an MPR lines file with the struct module, independently of the
program, checks its size and that every line's segments are continuous, and
prints it as JSON: {"header": [...], "lines": [{"segments": [...],
"paraxials": [...]}]} with each record as [x0, y0, x1, y1, circle, radius,
scale, owner, "owner bytes in hex"]. Exits non-zero when a check fails."""

import json
import struct
import sys

HEADER = struct.Struct("<iiiIii")
COUNT = struct.Struct("<I")
RECORD = struct.Struct("<iiiiBidi")
assert HEADER.size == 24 and RECORD.size == 33


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    header = list(HEADER.unpack_from(data, 0))
    pos = HEADER.size
    lines = []
    expected_size = HEADER.size
    for _ in range(header[3]):
        line = {}
        for key in ("segments", "paraxials"):
            (count,) = COUNT.unpack_from(data, pos)
            pos += COUNT.size
            records = []
            for _ in range(count):
                record = list(RECORD.unpack_from(data, pos))
                record.append(data[pos + 29 : pos + 33].hex())
                records.append(record)
                pos += RECORD.size
            line[key] = records
        expected_size += 8 + 33 * (len(line["segments"]) + len(line["paraxials"]))
        segments = line["segments"]
        for before, after in zip(segments, segments[1:]):
            # The next segment starts at the previous end or at the raster
            # point right after it.
            if not after[4] and (abs(after[0] - before[2]) > 1 or abs(after[1] - before[3]) > 1):
                fail("segments not continuous: %r then %r" % (before, after))
        lines.append(line)
    if len(data) != expected_size or pos != len(data):
        fail("size %d, expected %d" % (len(data), expected_size))
    print(json.dumps({"header": header, "lines": lines}))


if __name__ == "__main__":
    main(sys.argv[1])
