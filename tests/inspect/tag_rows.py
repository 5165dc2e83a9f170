#!/usr/bin/python3
"""Prints the top-level elements of a DICOM Part 10 file as pydicom reads them,
File Meta Information first, up to the pixel data, as a JSON list of
    {"group", "element", "name", "vr", "length", "value", "items"}
"length" is the value length in the file (-1 for undefined). "value" is the
display text the header viewer shows for text, binary number, OB/OW and SQ
values, null for others. "items" lists, for a sequence, each item's elements
the same way (recursively); null otherwise."""
import json
import struct
import sys

import pydicom
from pydicom.datadict import dictionary_description, dictionary_has_tag
from pydicom.filereader import read_dataset

TEXT_VRS = {'AE', 'AS', 'CS', 'DA', 'DS', 'DT', 'IS', 'LO', 'LT', 'PN', 'SH', 'ST', 'TM', 'UI', 'UT'}
NUMBERS = {'US': ('<H', '%d '), 'SS': ('<h', '%d '), 'UL': ('<I', '%d '), 'SL': ('<i', '%d '),
           'FL': ('<f', '%f '), 'FD': ('<d', '%f ')}


def value_text(vr, data, length):
    if length == 0:
        return ''
    if vr in TEXT_VRS:
        if length > 127:
            return '(Long Size Data)'
        return data.split(b'\0')[0].decode('latin-1')
    if vr in NUMBERS:
        fmt, out = NUMBERS[vr]
        size = struct.calcsize(fmt)
        return '\\'.join(out % struct.unpack_from(fmt, data, i * size)[0] for i in range(len(data) // size))
    if vr in ('OB', 'OW', 'SQ'):
        return '(Sequence Data)'
    return None


def describe(dataset):
    rows = []
    for tag in sorted(dataset.keys()):
        if tag.group >= 0x7FE0:
            break  # the pixel data and what follows it are not listed
        raw = dataset.get_item(tag)
        elem = dataset[tag]
        length = getattr(raw, 'length', None)
        name = dictionary_description(tag) if dictionary_has_tag(tag) else ''
        row = {'group': tag.group, 'element': tag.element, 'name': name, 'vr': elem.VR,
               'length': -1 if length == 0xFFFFFFFF else length, 'value': None, 'items': None}
        if elem.VR == 'SQ':
            row['items'] = [describe(item) for item in elem.value]
            row['value'] = '(Sequence Data)'
        elif length is not None and isinstance(raw.value, bytes):
            row['value'] = value_text(elem.VR, raw.value, length)
        elif length is None and elem.is_empty:
            row['length'] = 0
            row['value'] = ''
        rows.append(row)
    return rows


path = sys.argv[1]
with open(path, 'rb') as f:
    f.seek(132)
    meta = read_dataset(f, False, True, stop_when=lambda tag, vr, length: tag.group != 2)
    syntax = meta.get_item(0x00020010).value
    implicit = syntax.rstrip(b'\0 ') == b'1.2.840.10008.1.2'
    # The rest read raw as well, so every element still has its length and bytes.
    ds = read_dataset(f, implicit, True)
print(json.dumps(describe(meta) + describe(ds)))
