#!/usr/bin/python3
"""Prints the tree of a DICOMDIR as pydicom's FileSet reads it (it follows the
records' offsets): one line per instance, in the file set's order,
    PatientID|StudyInstanceUID|SeriesInstanceUID|path relative to the DICOMDIR's folder
and a line "MISSING <path>" for every referenced file that does not exist."""
import os
import sys
import warnings

import pydicom
from pydicom.fileset import FileSet

warnings.simplefilter('ignore')
path = sys.argv[1]
root = os.path.dirname(os.path.abspath(path))
fs = FileSet(pydicom.dcmread(path))
for instance in fs:
    keys = {}
    node = instance.node
    while node is not None and hasattr(node, 'record_type'):
        keys[node.record_type] = node._record
        node = node.parent
    patient = keys.get('PATIENT')
    study = keys.get('STUDY')
    series = keys.get('SERIES')
    rel = os.path.relpath(instance.path, root)
    print('%s|%s|%s|%s' % (patient.get('PatientID', '') if patient else '',
                           study.get('StudyInstanceUID', '') if study else '',
                           series.get('SeriesInstanceUID', '') if series else '', rel))
    if not os.path.isfile(instance.path):
        print('MISSING %s' % rel)
