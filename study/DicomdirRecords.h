#pragma once

// The data set of a DICOMDIR for the images of a file-set tree: the File Meta
// Information, the file-set elements and one record per patient, study,
// series and image, depth first. dicom/DicomdirEncoding.h turns it into bytes.

#include <QByteArray>
#include <QString>

#include <memory>
#include <span>
#include <vector>

#include "study/DicomdirWriteResult.h"

class CDicomHeader;
class CDicomDirPatient;

// Fills the empty data set with the DICOMDIR of the patients' images, whose
// file names are relative to strFolder (ending in '/'); only files whose real
// path lies below fileSetRoot are read. A node's record is made from the first
// of its files that reads, and written only when an IMAGE record is written
// below it. Referenced File IDs are in the character set the image's record
// declares. Images not listed (unreadable, or a name no file ID can hold) are
// appended to leftOut, in tree order with the unreadable ones last.
void BuildDicomdirDataSet(std::span<const std::unique_ptr<CDicomDirPatient>> patients,
    const QString& strFolder, const QByteArray& fileSetRoot, CDicomHeader& dicomdir,
    std::vector<MLeftOutFile>& leftOut);
