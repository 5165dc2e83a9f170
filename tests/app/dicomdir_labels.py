#!/usr/bin/python3
"""Prints the labels the series selection shows for a DICOMDIR, as pydicom
reads its records: the root, then per patient, study and series one line,
indented by two blanks per level, numbered from 1 within the parent.
    Patient N: name
    Study N: description (date, folder of the DICOMDIR with '/')
    Series N: description (modality, images[, sub-folder of the first image])"""
import os
import sys
import warnings

import pydicom

warnings.simplefilter('ignore')
path = sys.argv[1]
folder = os.path.dirname(os.path.abspath(path)) + '/'
ds = pydicom.dcmread(path)
patients = ds.patient_records
print('DICOMDIR' if patients else 'DICOMDIR (empty)')
for p, patient in enumerate(patients, 1):
    print('  Patient %d: %s' % (p, patient.get('PatientName', '')))
    for s, study in enumerate(patient.children, 1):
        print('    Study %d: %s (%s, %s)' % (s, study.get('StudyDescription', ''), study.get('StudyDate', ''),
                                           folder))
        for r, series in enumerate(study.children, 1):
            images = [c for c in series.children if c.DirectoryRecordType == 'IMAGE']
            sub = ''
            if images:
                parts = list(images[0].ReferencedFileID)
                sub = '/'.join(parts[:-1]) + '/' if len(parts) > 1 else ''
            label = '      Series %d: %s (%s, %d' % (r, series.get('SeriesDescription', ''),
                                                    series.get('Modality', ''), len(images))
            print(label + (', %s)' % sub if sub else ')'))
