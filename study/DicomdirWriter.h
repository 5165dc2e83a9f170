#pragma once

// A DICOMDIR that a new one makes redundant. The writer itself is
// CDicomDir::WriteDicomdir (study/CDicomDir.h), which keeps the DICOMDIR it
// replaces in the same way.

#include <QString>

// Takes the folder's DICOMDIR away once it is kept as DICOMDIR.old (the
// DICOMDIRs kept before it move on to DICOMDIR.old2 and DICOMDIR.old3, the
// oldest goes), as a new DICOMDIR one level up lists the folder's files. True
// with the name used; false with the reason, and the DICOMDIR stays, when it
// cannot be kept or removed.
bool RetireDicomdir(const QString& strFolder, QString& strBackupName, QString& strError);
