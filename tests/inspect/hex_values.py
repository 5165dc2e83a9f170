#!/usr/bin/python3
"""Prints what the hex editor's value rows show at every caret of a byte block,
computed with struct.unpack: argv[1] is the block as hex. Output: a JSON list,
one object per caret, with the keys char, int8, uint8, int16, uint16, int32,
float, double, string, position; "" where the value's bytes run past the end."""
import json
import struct
import sys

data = bytes.fromhex(sys.argv[1])


def unpack(fmt, caret, text):
    size = struct.calcsize(fmt)
    if caret + size > len(data):
        return ''
    return text(struct.unpack_from(fmt, data, caret)[0])


def printable(b):
    return 32 <= b <= 122


def string_run(caret):
    run = b''
    for b in data[caret:]:
        if not printable(b):
            break
        run += bytes([b])
    return run.decode('latin-1') if 0 < len(run) <= 254 else ''


rows = []
for caret in range(len(data)):
    b = data[caret]
    rows.append({
        'char': chr(b) if printable(b) else '.',
        'int8': unpack('<b', caret, str),
        'uint8': unpack('<B', caret, str),
        'int16': unpack('<h', caret, str),
        'uint16': unpack('<H', caret, str),
        'int32': unpack('<i', caret, str),
        'float': unpack('<f', caret, lambda v: '%e' % v),
        'double': unpack('<d', caret, lambda v: '%e' % v),
        'string': string_run(caret),
        'position': str(caret),
    })
print(json.dumps(rows))
