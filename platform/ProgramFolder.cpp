#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <sys/auxv.h>

namespace {

// A path of the listing with the kernel's escape of a newline ("\012") undone.
QByteArray UnescapedPath(QByteArray path)
{
    return path.replace("\\012", "\n");
}

} // namespace

QString FolderOfMappingAt(const QByteArray& maps, quintptr address)
{
    // "start-end perms offset dev inode   path": the path (absolute, links
    // resolved; " (deleted)" after the name of a removed file) starts at the
    // first '/' after the five fields.
    for (const QByteArray& line : maps.split('\n')) {
        const qsizetype nDash = line.indexOf('-');
        const qsizetype nSpace = line.indexOf(' ');
        if (nDash <= 0 || nSpace <= nDash)
            continue;
        bool bStart = false;
        bool bEnd = false;
        const quintptr start = line.left(nDash).toULongLong(&bStart, 16);
        const quintptr end = line.mid(nDash + 1, nSpace - nDash - 1).toULongLong(&bEnd, 16);
        if (!bStart || !bEnd || address < start || address >= end)
            continue;
        qsizetype nField = nSpace;
        for (int i = 0; i < 4 && nField >= 0; ++i)
            nField = line.indexOf(' ', nField + 1);
        const qsizetype nPath = nField < 0 ? -1 : line.indexOf('/', nField);
        if (nPath < 0)
            return {};
        // The folder ends at the last '/': a deleted file's mark lies after it.
        const QByteArray path = UnescapedPath(line.mid(nPath));
        const qsizetype nSlash = path.lastIndexOf('/');
        return QFile::decodeName(nSlash == 0 ? QByteArray("/") : path.left(nSlash));
    }
    return {};
}

QString ProgramFolder()
{
    // The program's own headers, as the kernel mapped them or, when the
    // loader was run as the program, as the loader mapped the program (it
    // then sets the auxiliary vector as a direct start would have). Unlike
    // the loader's own record of the program (an empty name, or the
    // argument as typed, relative to the folder of the start), the mapping
    // names the file itself, with an absolute path.
    static const QString folder = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        QString found;
        if (maps.open(QIODevice::ReadOnly))
            found = FolderOfMappingAt(maps.readAll(), quintptr(getauxval(AT_PHDR)));
        return found.isEmpty() ? QCoreApplication::applicationDirPath() : found;
    }();
    return folder;
}
