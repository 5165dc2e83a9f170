#pragma once

// Helpers of the file-set tests: tree listings to compare with pydicom's, and
// copies of sample folders to write into.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "study/CDicomDir.h"
#include "support/TestData.h"

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace filesets {

// One line per image, in tree order:
// PatientID|StudyInstanceUID|SeriesInstanceUID|file name relative to the folder.
inline QStringList ListTree(const CDicomDir& tree)
{
    QStringList lines;
    for (const auto& patient : tree.GetPatients())
        for (const auto& study : patient->GetStudies())
            for (const auto& series : study->GetSeriesList())
                for (const auto& image : series->GetImages())
                    lines << QStringLiteral("%1|%2|%3|%4")
                                 .arg(patient->GetPatientId(), study->GetStudyInstanceUid(),
                                     series->GetSeriesInstanceUid(), image->GetFileName());
    return lines;
}

// The lines grouped by series (patient, study and series keys in sorted order)
// with the image order of each series kept, so trees whose series come in
// another order compare equal.
inline QStringList BySeries(QStringList lines)
{
    std::stable_sort(lines.begin(), lines.end(),
        [](const QString& a, const QString& b) { return a.section('|', 0, 2) < b.section('|', 0, 2); });
    return lines;
}

// pydicom's FileSet reading of a DICOMDIR (tests/study/dicomdir_tree.py).
inline QStringList PydicomTree(const QString& dicomdirPath)
{
    const QByteArray out = halvora::test::RunTool(
        halvora::test::Python(), {halvora::test::SourceFile("tests/study/dicomdir_tree.py"), dicomdirPath});
    return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
}

// Copies the files below source into target (which ends in '/').
inline void CopyFolder(const QString& source, const QString& target, const QStringList& only = {})
{
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(source).relativeFilePath(path);
        if (!only.isEmpty() && std::none_of(only.begin(), only.end(), [&](const QString& p) {
                return relative.startsWith(p);
            }))
            continue;
        QDir().mkpath(QFileInfo(target + relative).path());
        QFile::copy(path, target + relative);
    }
}

inline QString DicomdirTests(const QString& name = QString())
{
    return halvora::test::PydicomFile("test_files/dicomdirtests/" + name);
}

// The three patient folders of pydicom's dicomdirtests.
inline const QStringList kPatientFolders = {"77654033/", "98892001/", "98892003/"};

// A folder to make a DICOMDIR of, base + "root/", beside one it must not reach:
// the images IM1 and IM2; sub/IM3, reached first through the link "inside";
// the link "escape" to base + "outside/" (two images of another patient); an
// image under the Latin-1 name "A\xC4B.DCM" (no UTF-8 on disk); "notes", which is
// no DICOM file. Returns the folder, empty when it could not be made.
inline QString MakeFolderWithLinksOut(const QString& base)
{
    using halvora::test::FixtureFile;
    const QString root = base + "root/";
    const QString image = FixtureFile("filesets/three/IM1");
    const QString other = FixtureFile("filesets/keys/k4");
    bool bOk = QDir().mkpath(root + "sub") && QDir().mkpath(base + "outside")
        && QFile::copy(image, root + "IM1") && QFile::copy(FixtureFile("filesets/three/IM2"), root + "IM2")
        && QFile::copy(FixtureFile("filesets/three/IM3"), root + "sub/IM3")
        && QFile::copy(other, base + "outside/IM1") && QFile::copy(other, base + "outside/IM2")
        && ::symlink("sub", QFile::encodeName(root + "inside").constData()) == 0
        && ::symlink("../outside", QFile::encodeName(root + "escape").constData()) == 0;
    QFile notes(root + "notes");
    bOk = bOk && notes.open(QIODevice::WriteOnly) && notes.write("not an image\n") > 0;
    notes.close();
    std::FILE* pFile = std::fopen(QFile::encodeName(root + "A")
                                      .append("\xC4"
                                              "B.DCM")
                                      .constData(),
        "wb");
    const QByteArray bytes = halvora::test::ReadAll(image);
    bOk = bOk && pFile
        && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), pFile) == size_t(bytes.size());
    if (pFile)
        std::fclose(pFile);
    return bOk ? root : QString();
}

// What New DICOMDIR tells of that folder.
inline const QString kLinksOutNotice = QStringLiteral(
    "1 file(s) left out of the DICOMDIR: their names cannot be written in their character set    \n"
    "A\\xC4B.DCM\n"
    "1 file(s) left out of the DICOMDIR: they lead out of the folder    \n"
    "escape/\n"
    "1 file(s) left out of the DICOMDIR: they cannot be read as DICOM files    \n"
    "notes");

} // namespace filesets
