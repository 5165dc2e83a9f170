#pragma once

// Saving a file of a folder that keeps the file it replaces: NAME becomes
// NAME.old, the NAMEs kept before it move on to NAME.old2 and NAME.old3, and
// the oldest goes. Unlike ReplaceFileContents (FileSaving.h), which follows a
// symbolic link and replaces the file it leads to, a NAME that is a link is
// itself replaced by a regular file: nothing is written through it, and the
// link is kept as a link (what it leads to is never copied into the folder).
// A link of another user than the saver or root, wherever it lies, is not
// kept, and the file is then neither saved nor retired (MayFollowLink). The
// folder's path is walked name by name (WalkToFile, PathWalk.h), a link in
// place of a folder on the way judged the same way, and the file is kept,
// copied, replaced or removed through descriptors of the folder and of what
// its name held when it was looked at. Names in the reasons are shown as
// PrintableName shows them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The file saved: its folder as the user reads it (for the messages) and as
// the file system takes it, both ending in '/', and its name (ASCII).
struct MKeptFile {
    QString strFolder;
    QByteArray folder;
    QString strName;
};

// What a save or a retirement came to: done, or not with the reason; the name
// the old file was kept under (empty when there was none), why it was not
// kept when the save went on without a backup (written into the file itself
// where no copy can be made: an append-only folder, one the user may not
// write to), and why the folder could not be flushed to the disk once the
// new file was in place (kReasonFolderNotFlushed: a save done, with a
// warning).
struct MBackupSaveResult {
    bool bDone = false;
    QString strError;
    QString strBackupName;
    QString strNoBackup;
    QString strNotFlushed;
};

// Writes the bytes as the file: completely under a scratch name in the folder
// and flushed to the disk, then renamed over the old file, which is kept
// first (KeepAsBackup) and stays where it is until the new one takes its
// place, so a failure never leaves the folder without the file. A regular
// file it replaces passes on its owner, mode and attributes. Where the rename
// would lose some of these (another user's file, a second hard link,
// attributes that cannot be copied), or the folder takes no new file, the
// bytes are written into the old file (WriteIntoFile), which is kept as a
// copy first where the folder allows. On failure the old file and its backups
// are as they were (only the backups before it may have moved on).
MBackupSaveResult SaveKeepingBackups(const MKeptFile& file, QByteArrayView bytes);

// Takes the file away once it is kept as NAME.old (as a save keeps it). False
// with the reason, and the file stays, when it cannot be kept or removed.
MBackupSaveResult RetireKeepingBackup(const MKeptFile& file);
