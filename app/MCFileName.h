#pragma once

// One path split into its folder and its file name, as the open commands need
// them: the folder to remember as the working folder, the name to recognise a
// DICOMDIR among the chosen files. Paths use '/'; a backslash is part of a name.

#include <QString>

class MCFileName {
public:
    explicit MCFileName(const QString& strPath);

    // Name and extension: everything after the last '/'.
    QString GetFileName() const;
    // Everything up to and including the last '/'; empty when the path names no
    // folder.
    QString GetFolder() const;

private:
    QString m_strPath;
};
