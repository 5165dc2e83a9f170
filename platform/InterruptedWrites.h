#pragma once

// Writes into a file itself that can be undone after the process was killed.
//
// Before the first byte goes into the file, its old bytes are copied into a
// private copy in the user's own state folder, and a record names the file
// (device, inode, path) and tells what it may look like while it is torn:
// each block of it holds either its old bytes or the new ones (the record
// keeps a checksum of each new block and of the whole new content). A lock on
// the record (an open file description lock, which the system drops when the
// writer ends however it ends, and which other hosts sharing the folder see)
// is held for the length of the write: a record no one holds is the record of
// an interrupted write. Its old bytes are put back only while the file is
// still torn as the record says; a file that has changed since keeps its new
// content, and the copy is kept and named to the user. Nothing found outside
// the state folder is ever taken for a copy.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/types.h>

struct stat;

// The user's own folder for the program's private files: $XDG_STATE_HOME/halvora/
// (~/.local/state/halvora/ by default). With bCreate, made 0700 (its missing
// parents too) where it does not exist. Taken only when it is a folder, not a
// link, of the user (as the file system sees him); one that others may enter
// is made 0700. The descriptor, or -1 with the reason in pReason. pPath gets
// its path, ending in '/'.
int OpenPrivateStateFolder(bool bCreate, QByteArray* pPath = nullptr, QString* pReason = nullptr);

// The private copy and record of one write into a file.
class MCWriteRecord {
public:
    MCWriteRecord() = default;
    // Kept as they are when the write was not ended (their lock goes).
    ~MCWriteRecord();
    MCWriteRecord(const MCWriteRecord&) = delete;
    MCWriteRecord& operator=(const MCWriteRecord&) = delete;

    // Copies the old bytes of the regular file fd (st its status, path its
    // path) into a new private copy and records the write of bytes into it;
    // everything is on the disk when it returns true. False with the reason
    // (no copy, no record then).
    bool Begin(int fd, const struct stat& st, const QByteArray& path, QByteArrayView bytes, QString* pReason);
    // Writes the old bytes back into fd and flushes them; false when that
    // fails.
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
};

// A copy the user is told of: the file an interrupted write had torn has
// changed since, so its old bytes were not put back.
struct MKeptCopy {
    QString strFile;
    QString strCopy;
};

// Finishes the interrupted writes of the user's state folder: a file still
// torn as its record says gets its old bytes back, and a file that holds its
// old or its complete new bytes is left so; record and copy then go. A
// record that another process holds (a write under way, here or on another
// host) and one whose file another save is writing into are left for later.
// A file that has changed since keeps its content, and the copy stays; with
// bTell each such copy is returned, once (it is not returned again).
QList<MKeptCopy> RecoverInterruptedWrites(bool bTell = false);

// Puts an open file description lock (F_OFD_SETLK) on the whole file, for
// writing with bWrite; false when another holds one (errno EAGAIN) or the
// file system has none.
bool LockWholeFile(int fd, bool bWrite = true);
