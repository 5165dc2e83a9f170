#!/usr/bin/python3
"""Prints the top-level elements of a DICOM Part 10 file as pydicom reads them,
File Meta Information first, one line each:
    GGGG, EEEE|name|VR|length|value
The length is the value length in the file (FFFFFFFF for undefined); the value
is given for text VRs only (decoded, trailing blanks and NULs removed),
otherwise it is empty."""
import sys

import pydicom
from pydicom.datadict import dictionary_description
from pydicom.filereader import read_dataset

TEXT_VRS = {'AE', 'AS', 'CS', 'DA', 'DS', 'DT', 'IS', 'LO', 'LT', 'PN', 'SH', 'ST', 'TM', 'UI', 'UT'}

path = sys.argv[1]
with open(path, 'rb') as f:
    f.seek(132)
    meta = read_dataset(f, False, True, stop_when=lambda tag, vr, length: tag.group != 2)
ds = pydicom.dcmread(path)
encodings = ds.get('SpecificCharacterSet', 'ISO_IR 6')
for dataset in (meta, ds):
    for tag, raw in list(dataset._dict.items()):
        name = dictionary_description(tag) if pydicom.datadict.dictionary_has_tag(tag) else ''
        length = 'FFFFFFFF' if raw.length == 0xFFFFFFFF else str(raw.length)
        value = ''
        if raw.VR in TEXT_VRS and raw.value is not None:
            value = raw.value.decode('latin-1').rstrip(' \0')
        print('%04X, %04X|%s|%s|%s|%s' % (tag.group, tag.element, name, raw.VR, length, value))
