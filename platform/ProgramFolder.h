#pragma once

// The folder of the program's own file, where what is installed beside the
// program lies (the help page). It is the same however the program was
// started: by its path, through a symbolic link (the folder of the file the
// link leads to), or as the argument of the dynamic loader run as a program
// ("ld.so --library-path DIR halvora", as bundles that carry their own
// libraries start it). In that last case the process's executable
// (/proc/self/exe, and with it QCoreApplication::applicationDirPath) is the
// loader, the loader's folder the system's library folder.

#include <QString>

// The absolute folder of the file the program's code was mapped from,
// without a '/' at its end; QCoreApplication::applicationDirPath when the
// mappings cannot be read.
QString ProgramFolder();

// The folder of the file mapped at address, read from a mappings listing in
// the format of /proc/self/maps; empty when no file mapping holds address.
QString FolderOfMappingAt(const QByteArray& maps, quintptr address);
