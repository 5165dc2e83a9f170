// libFuzzer target: a DICOMDIR read from arbitrary bytes and turned into the
// file-set tree (records by their offsets or in file order, Referenced File
// IDs resolved below a small file set), then used as the series dialog and the
// loader use it. Built by tools/fuzz-dicom (clang), run on demand.

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

#include "FuzzScratch.h"
#include "dicom/CDicomByteSource.h"
#include "dicom/CDicomHeader.h"
#include "study/CDicomDir.h"

namespace {

// A file set to resolve names in: a folder with a sub-folder, two files and a
// link that leads out of it.
const QString& FileSetRoot()
{
    static const QString root = [] {
        const QString folder = fuzz::ScratchFolder() + QStringLiteral("fileset/");
        QDir().mkpath(folder + QStringLiteral("IMG/SUB"));
        for (const char* name : {"IMG/IM1", "IMG/SUB/IM2"}) {
            QFile file(folder + QLatin1String(name));
            if (file.open(QIODevice::WriteOnly))
                file.write("not dicom");
        }
        QFile::link(QStringLiteral("/etc"), folder + QStringLiteral("OUT"));
        return folder;
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CDicomByteSource source(pData, nSize);
    CDicomHeader header;
    if (!header.ReadDirectory(source) || header.GetKind() != kDicomKindDirectory)
        return 0;
    CDicomDir tree;
    tree.LoadFromDicomdir(FileSetRoot(), header);
    for (size_t p = 0; p < tree.GetPatients().size(); ++p) {
        const CDicomDirPatient* pPatient = tree.GetPatients()[p].get();
        for (size_t s = 0; s < pPatient->GetStudies().size(); ++s) {
            const CDicomDirStudy* pStudy = pPatient->GetStudies()[s].get();
            for (size_t r = 0; r < pStudy->GetSeriesList().size(); ++r) {
                CDicomDirSeries* pSeries = pStudy->GetSeriesList()[r].get();
                if (tree.SelectSeries(p, s, r))
                    (void)tree.GetSelectedSeries();
                for (size_t i = 0; i < pSeries->GetImages().size() && i < 4; ++i)
                    (void)(pSeries->GetFolder() + pSeries->GetImageFileName(i));
            }
        }
    }
    CDicomDir copy;
    copy.Copy(tree);
    return 0;
}
