// Writing the DICOMDIR of a file-set tree, in three steps: the records are
// built from the tree's files (DicomdirRecords.h), encoded
// (dicom/DicomdirEncoding.h) and saved so that the DICOMDIR they replace is
// kept as "DICOMDIR.old" (the backups before it move on to "DICOMDIR.old2"
// and "DICOMDIR.old3", the oldest goes) and a failure never leaves the folder
// without a DICOMDIR (platform/FileSavingBackups.h). A DICOMDIR that is a
// symbolic link is replaced, never written through.

#include "study/DicomdirWriter.h"
#include "study/CDicomDir.h"

#include <QStringList>

#include <utility>

#include "dicom/CDicomHeader.h"
#include "dicom/DicomdirEncoding.h"
#include "dicom/FileNameCodec.h"
#include "platform/FileSavingBackups.h"
#include "study/DicomdirRecords.h"
#include "study/FileSetPath.h"

namespace {

QString WithTrailingSlash(const QString& strFolder)
{
    return strFolder.endsWith(QLatin1Char('/')) ? strFolder : strFolder + QLatin1Char('/');
}

// The DICOMDIR of the folder (ending in '/'), for the save.
MKeptFile DicomdirOf(const QString& strFolder)
{
    return {strFolder, EncodeFileName(strFolder), QStringLiteral("DICOMDIR")};
}

} // namespace

QString LeftOutNotice(const std::vector<MLeftOutFile>& leftOut)
{
    const std::pair<MLeftOutReason, const char*> notices[] = {
        {MLeftOutReason::kName, kMsgNamesLeftOut},
        {MLeftOutReason::kNameNotAnId, kMsgNamesNotIdsLeftOut},
        {MLeftOutReason::kOutside, kMsgOutsideLeftOut},
        {MLeftOutReason::kPathTooLong, kMsgPathsTooLongLeftOut},
        {MLeftOutReason::kUnreadable, kMsgUnreadableLeftOut},
        {MLeftOutReason::kNotImage, kMsgNotImageLeftOut},
    };
    QStringList lines;
    for (const auto& [reason, pszNotice] : notices) {
        QStringList names;
        for (const MLeftOutFile& file : leftOut) {
            if (file.reason == reason)
                names << FileNameForDisplay(file.strName);
        }
        if (!names.isEmpty())
            lines << QString::asprintf(pszNotice, static_cast<int>(names.size())) << names;
    }
    return lines.join(QLatin1Char('\n'));
}

MCDicomdirWriteResult CDicomDir::WriteDicomdir() const
{
    MCDicomdirWriteResult result;
    if (m_strFolder.isEmpty()) {
        result.SetError(QStringLiteral("the file set has no folder"));
        return result;
    }
    const QString strFolder = WithTrailingSlash(m_strFolder);
    result.LeftOut() = m_scanLeftOut;

    CDicomHeader dicomdir;
    BuildDicomdirDataSet(m_patients, strFolder,
        m_fileSetRoot.isEmpty() ? FileSetRealRoot(strFolder) : m_fileSetRoot, dicomdir, result.LeftOut());
    QByteArray bytes;
    QString strError;
    if (!EncodeDicomdir(dicomdir, bytes, strError)) {
        result.SetError(strError);
        return result;
    }

    const MBackupSaveResult saved = SaveKeepingBackups(DicomdirOf(strFolder), bytes);
    if (!saved.bDone) {
        result.SetError(saved.strError);
        return result;
    }
    result.SetBackupName(saved.strBackupName);
    result.SetNoBackupReason(saved.strNoBackup);
    result.SetNotFlushedReason(saved.strNotFlushed);
    result.SetWritten();
    return result;
}

bool RetireDicomdir(const QString& strFolder, QString& strBackupName, QString& strError)
{
    const MBackupSaveResult retired = RetireKeepingBackup(DicomdirOf(WithTrailingSlash(strFolder)));
    strBackupName = retired.strBackupName;
    if (!retired.bDone)
        strError = retired.strError;
    return retired.bDone;
}
