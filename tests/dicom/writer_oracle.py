#!/usr/bin/python3
"""pydicom's view of files our element writer wrote.

  compare REFERENCE OURS [REFERENCE OURS ...]
      Reads each file with every pydicom warning and validation problem turned
      into an error, and compares the values of OURS with those of REFERENCE
      (which may be in another byte order): every element, recursively, numbers
      of OW/OB/US/... by value, pixel data by pixel_array. Prints one line per
      difference or failure; prints nothing when all agree.

  charset ORIGINAL OURS
      Prints PatientName of ORIGINAL and of OURS as decoded, OURS' Specific
      Character Set and the raw bytes of its (0010,0010) in hex, one per line.

  grouplengths FILE
      Prints "gggg value" for every top-level group length element of FILE.
"""
import sys
import warnings

import numpy as np
import pydicom
import pydicom.config

pydicom.config.settings.reading_validation_mode = pydicom.config.RAISE
warnings.simplefilter("error")


def words(elem, ds):
    """An OW/OB-like value as numbers in the file's byte order."""
    big = not ds.is_little_endian
    if elem.VR == "OW":
        return np.frombuffer(elem.value, dtype=">u2" if big else "<u2").tolist()
    return elem.value


def same(a, b, ds_a, ds_b, path, out):
    if a.tag != b.tag or a.VR != b.VR:
        out.append(f"{path}: tag/VR {a.tag} {a.VR} vs {b.tag} {b.VR}")
        return
    if a.VR == "SQ":
        if len(a.value) != len(b.value):
            out.append(f"{path}: {len(a.value)} vs {len(b.value)} items")
            return
        for i, (ia, ib) in enumerate(zip(a.value, b.value)):
            compare_datasets(ia, ib, ds_a, ds_b, f"{path}[{i}]", out)
        return
    if a.tag == 0x7FE00010:
        if not np.array_equal(ds_a.pixel_array, ds_b.pixel_array):
            out.append(f"{path}: pixel data differs")
        return
    if words(a, ds_a) != words(b, ds_b):
        out.append(f"{path}: {a.value!r:.60} vs {b.value!r:.60}")


def compare_datasets(a, b, ds_a, ds_b, path, out, skip=()):
    tags_a = [t for t in a.keys() if t not in skip]
    tags_b = [t for t in b.keys() if t not in skip]
    if tags_a != tags_b:
        out.append(f"{path}: tags {sorted(set(tags_a) ^ set(tags_b))} differ")
        return
    for tag in tags_a:
        same(a[tag], b[tag], ds_a, ds_b, f"{path}{tag}", out)


def read(path, out):
    try:
        ds = pydicom.dcmread(path)
        for elem in ds.iterall():
            _ = elem.value
        if "PixelData" in ds:
            _ = ds.pixel_array
        return ds
    except Exception as error:  # every warning is an error here
        out.append(f"{path}: {type(error).__name__}: {error}")
        return None


def compare(args):
    out = []
    for reference, ours in zip(args[0::2], args[1::2]):
        a, b = read(reference, out), read(ours, out)
        if a is None or b is None:
            continue
        # The transfer syntax (and with it the meta group's length) may differ.
        compare_datasets(a.file_meta, b.file_meta, a, b, f"{ours} meta ", out, skip=(0x00020000, 0x00020010))
        compare_datasets(a, b, a, b, f"{ours} ", out)
    print("\n".join(out))


def charset(args):
    original = pydicom.dcmread(args[0])
    ours = pydicom.dcmread(args[1])
    print(str(original.PatientName))
    print(str(ours.PatientName))
    print(ours.SpecificCharacterSet)
    print(ours.PatientName.original_string.hex())


def grouplengths(args):
    ds = pydicom.dcmread(args[0])
    for elem in list(ds.file_meta) + list(ds):
        if elem.tag.element == 0:
            print(f"{elem.tag.group:04X} {elem.value}")


if __name__ == "__main__":
    {"compare": compare, "charset": charset, "grouplengths": grouplengths}[sys.argv[1]](sys.argv[2:])
