#pragma once

// Writes into a file itself that can be undone after the process was killed.
//
// Before the first byte goes into the file, its old bytes are copied into a
// private copy in the user's own state folder, and a record names the file
// (path, device, inode, and what tells it from a file made in its place
// since: owner, group, mode, birth time and inode generation where the file
// system gives them), the folder it was written in (device and inode) and
// tells what it may look like while it is torn:
// each block of it holds either its old bytes or the new ones (the record
// keeps a checksum of each new block and of the whole new content). A lock on
// the record (an open file description lock, which the system drops when the
// writer ends however it ends, and which other hosts sharing the folder see)
// is held for the length of the write: a record no one holds is the record of
// an interrupted write. Its old bytes are put back only into that very file,
// no more readable by others than it was, while it is still torn as the
// record says; a file that has changed since keeps its new content, and the
// copy is kept and named to the user. Nothing found outside the state folder
// is ever taken for a copy, and the state folder is taken only where no other
// user can move it away or put another in its place.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/types.h>

struct stat;

// The user's own folder for the program's private files: $XDG_STATE_HOME/halvora/
// (~/.local/state/halvora/ by default). With bCreate, made 0700 (its missing
// parents too) where it does not exist. Taken only when it is a folder, not a
// link, of the user (as the file system sees him), and it and every folder
// above it up to the user's home (up to '/' outside the home) belong to him
// or root and are not writable by others unless sticky, as ssh's StrictModes
// asks of a home; one that others may enter is made 0700. The descriptor, or
// -1 with the reason in pReason (naming the folder others could replace).
// pPath gets its path, ending in '/'.
int OpenPrivateStateFolder(bool bCreate, QByteArray* pPath = nullptr, QString* pReason = nullptr);

// The private copy and record of one write into a file.
class MCWriteRecord {
public:
    MCWriteRecord() = default;
    // Kept as they are when the write was not ended (their lock goes).
    ~MCWriteRecord();
    MCWriteRecord(const MCWriteRecord&) = delete;
    MCWriteRecord& operator=(const MCWriteRecord&) = delete;

    // Copies the old bytes of the regular file fd (path its path, nFolder a
    // descriptor of the folder it is written in) into a new private copy and
    // records the write of bytes into it; everything is on the disk when it
    // returns true. False with the reason (no copy, no record then).
    bool Begin(int fd, int nFolder, const QByteArray& path, QByteArrayView bytes, QString* pReason);
    // Writes the old bytes back into fd (unless it holds them still) and
    // flushes them; false when that fails.
    bool PutBack(int fd) const;
    // The write is over (done, or its old bytes are back): the record and the
    // copy go.
    void End();
    // The copy's path.
    QByteArray CopyPath() const { return m_folder + m_id + ".old"; }

private:
    void Close();

    int m_nFolder = -1;
    QByteArray m_folder;
    QByteArray m_id;
    int m_nCopy = -1;
    int m_nRecord = -1;
    qint64 m_nOldSize = 0;
    QByteArray m_oldSum;
};

// A copy the user is told of: the file an interrupted write had torn has
// changed since (or is another file now), so its old bytes were not put
// back; or (bUnproven) the file system gives nothing to tell the file from a
// new one that took its inode, and the file no longer holds the old bytes,
// so they were not put back; or
// (bHeld) another process holds the file, a save writing into it or a
// reader, so they have not been put back yet; or (strFailure, the system's
// text or why a link on the way is not followed) the file could not be
// reached or writing them back failed, a full disk for one, and is tried
// again at the next start.
struct MKeptCopy {
    QString strFile;
    QString strCopy;
    bool bHeld = false;
    QString strFailure;
    bool bUnproven = false;
};

// Why a file is out of reach when the folder at its path is not the one it
// was written in (a volume not mounted, a folder moved away and another put
// in its place); %1: that folder.
inline constexpr char kReasonFolderReplaced[] = "%1 is not the folder the file was written in";

// Finishes the interrupted writes of the user's state folder, once at each
// start: a file still torn as its record says gets its old bytes back, and a
// file that holds its old or its complete new bytes is left so; record and
// copy then go. A record that another process holds (a write under way, here
// or on another host) is left for later. A file that has changed since keeps
// its content, and the copy stays; with bTell each such copy is returned,
// once (it is not returned again). So is a file on a file system that gives
// neither birth times nor inode generations that would get the old bytes or
// lose their copy: that it is the very file written into cannot be proven.
// A file another process holds keeps its record and copy for the next start;
// with bTell it is returned (bHeld), once for all its records. A file that
// cannot be reached (its path is walked as a save walks it: a folder that
// may not be entered or is gone, a volume not mounted, a link not followed,
// an error of the disk), or whose old bytes cannot be written back, keeps
// its record and copy for the next start too; with bTell it is returned with
// the reason (strFailure), at each start until they are back. So is a file
// whose path leads to another folder than the one it was written in (a
// volume not mounted, a folder moved away and another put in its place:
// kReasonFolderReplaced). Only a file that was opened and is not the one
// written into, or a name gone from the very folder it was written in, has
// changed since (records of earlier versions, which do not know that folder:
// a name gone from a folder reached on the file's device). A copy is read
// only once its file is locked, so records left for later cost a start
// little. Names in the reasons are shown as PrintableName shows them.
QList<MKeptCopy> RecoverInterruptedWrites(bool bTell = false);

// Puts an open file description lock (F_OFD_SETLK) on the whole file, for
// writing with bWrite; false when another holds one (errno EAGAIN) or the
// file system has none.
bool LockWholeFile(int fd, bool bWrite = true);
