#pragma once

// Opening a file the user named for reading. Only a regular file (or a link
// to one) is opened: a pipe without a writer would block the open for good,
// a device may never end, and a folder holds no bytes to read, so each of
// these fails at once.

#include <QByteArray>
#include <QString>

class QFile;

// The descriptor of the regular file at path (encoded bytes, links
// followed), open for reading and blocking as usual; -1 for anything else.
int OpenRegularFileDescriptor(const QByteArray& path);

// Opens path read-only into file (which must not be open); false for
// anything but a regular file and for a file that cannot be opened.
bool OpenRegularFileForReading(QFile& file, const QString& path);
