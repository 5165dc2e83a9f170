#pragma once

// Opening a file the user named for reading. Only a regular file (or a link
// to one) is opened: a pipe without a writer would block the open for good,
// opening a device may act (a serial line raises its lines, a tape rewinds, a
// watchdog starts counting), and a folder holds no bytes to read. What the
// path is, is looked at through a path handle first, which opens nothing;
// anything but a regular file fails at once without being opened.

#include <QByteArray>
#include <QString>

class QFile;
struct stat;

// The descriptor of the regular file at path (encoded bytes, links
// followed), open for reading and blocking as usual; -1 for anything else.
// pOpened, when given, receives the opened file's status.
int OpenRegularFileDescriptor(const QByteArray& path, struct stat* pOpened = nullptr);
// The same for the file a path handle (O_PATH) holds: that very file is
// opened, through /proc, or where there is none by the path again when it
// still leads to the same file.
int OpenRegularFileOfHandle(int nHandle, const QByteArray& path, struct stat* pOpened = nullptr);

// Opens path read-only into file (which must not be open); false for
// anything but a regular file and for a file that cannot be opened.
bool OpenRegularFileForReading(QFile& file, const QString& path);
