#!/usr/bin/python3
"""Prints the tags (GGGGEEEE, one per line, in the first file's order) of the
top-level elements that every given file holds with the same VR and value,
File Meta Information included and group 7FE0 left out, as pydicom reads them."""
import sys

import pydicom
from pydicom.dataelem import RawDataElement


def elements(path):
    ds = pydicom.dcmread(path)
    result = {}
    for source in (ds.file_meta, ds):
        for tag, elem in source._dict.items():
            if isinstance(elem, RawDataElement):
                key = (elem.VR, bytes(elem.value or b''))
            else:
                key = (elem.VR, repr(elem.value))
            result[int(tag)] = key
    return result


files = [elements(p) for p in sys.argv[1:]]
for tag, key in files[0].items():
    if tag >> 16 == 0x7FE0:
        continue
    if all(other.get(tag) == key for other in files[1:]):
        print('%08X' % tag)
