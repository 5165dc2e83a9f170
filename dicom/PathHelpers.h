#pragma once

#include <QString>

// Path helpers shared by the data set, the folder scan and the file-set tree.
// Both '\' and '/' are recognised as separators; a backslash wins when the path
// holds one, so paths written on other systems split the same way.

// The part of the path up to and including its last separator; empty without one.
QString GetFolderOfPath(const QString& strPath);
// The part after the last separator; the whole path when there is none or
// when nothing follows the last separator.
QString GetFileNameOfPath(const QString& strPath);
// The process's working directory followed by '/'; only "/" when it cannot be had.
QString GetCurrentFolder();
