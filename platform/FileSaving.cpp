#include "platform/FileSaving.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool ReplaceFileContents(const QString& path, QByteArrayView bytes)
{
    // The temporary file takes the permissions of the file it replaces, so a
    // read-only file is made writable first (and left as it was on failure).
    const QFileInfo info(path);
    const bool bMadeWritable = info.exists() && info.isFile() && !info.isWritable();
    const QFile::Permissions oldPermissions = info.exists() ? info.permissions() : QFile::Permissions();
    if (bMadeWritable)
        QFile::setPermissions(path, oldPermissions | QFile::ReadOwner | QFile::WriteOwner);

    // Unbuffered, so that a write cut short (a full disk, a size limit) shows
    // in its count: the buffered device would let such a file be committed.
    QSaveFile file(path);
    const qint64 nSize = bytes.size();
    const bool bSaved = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && file.write(bytes.data(), nSize) == nSize && file.flush() && file.size() == nSize && file.commit();
    if (!bSaved) {
        file.cancelWriting();
        if (bMadeWritable)
            QFile::setPermissions(path, oldPermissions);
    }
    return bSaved;
}

QString BlankReservedFileNameChars(QString text)
{
    for (QChar& c : text) {
        if (QStringView(u"\\/:<>*\"?|").contains(c))
            c = QLatin1Char(' ');
    }
    return text;
}
