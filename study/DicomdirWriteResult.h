#pragma once

// What writing a DICOMDIR came to: whether it was written, the reason when
// not, the name the DICOMDIR it replaced was kept under, and the files it does
// not list with the reason for each. The writer fills it and shows nothing;
// the application tells the user.

#include <QString>

#include <vector>

// Why a file the folder scan found is not listed in a written DICOMDIR.
enum class MLeftOutReason {
    kName, // the record's character set cannot hold its name
    kNameNotAnId, // its name holds a control character or a backslash
    kOutside, // it leads out of the folder (a symbolic link)
    kPathTooLong, // its path is longer than the system opens
    kUnreadable, // it does not read as a DICOM file
    kNotImage, // it holds no image
};

struct MLeftOutFile {
    QString strName; // relative to the tree's folder, as the DICOMDIR would name it
    MLeftOutReason reason;
};

// What the user should know about the files left out, empty when nothing: for
// each reason its notice (kMsgNamesLeftOut and the others below) with the
// count, then the names, one a line, in the order of the list.
QString LeftOutNotice(const std::vector<MLeftOutFile>& leftOut);

class MCDicomdirWriteResult {
public:
    bool IsWritten() const { return m_bWritten; }
    explicit operator bool() const { return m_bWritten; }
    void SetWritten() { m_bWritten = true; }

    // Why the DICOMDIR was not written; empty when it was.
    const QString& GetError() const { return m_strError; }
    void SetError(const QString& strError) { m_strError = strError; }

    // After a successful write: the name the replaced DICOMDIR was kept
    // under (DICOMDIR.old, whose predecessors move on to DICOMDIR.old2 and
    // DICOMDIR.old3; a later kept name only when DICOMDIR.old is held by
    // something other than a file); empty when there was none.
    const QString& GetBackupName() const { return m_strBackupName; }
    void SetBackupName(const QString& strName) { m_strBackupName = strName; }
    // After a successful write that replaced a DICOMDIR without keeping it
    // (written into the file itself where the folder takes no copy): why it
    // was not kept; empty otherwise.
    const QString& GetNoBackupReason() const { return m_strNoBackup; }
    void SetNoBackupReason(const QString& strReason) { m_strNoBackup = strReason; }
    // After a successful write whose folder could not be flushed to the disk
    // (the DICOMDIR is in place, but a crash of the system may bring the old
    // one back): why; empty otherwise.
    const QString& GetNotFlushedReason() const { return m_strNotFlushed; }
    void SetNotFlushedReason(const QString& strReason) { m_strNotFlushed = strReason; }

    // The files the folder scan found that the DICOMDIR does not list: those
    // the scan did not take, then the images the write left out.
    std::vector<MLeftOutFile>& LeftOut() { return m_leftOut; }
    // After a successful write: LeftOutNotice of those files.
    QString GetNotice() const { return LeftOutNotice(m_leftOut); }

private:
    bool m_bWritten = false;
    QString m_strError;
    QString m_strBackupName;
    QString m_strNoBackup;
    QString m_strNotFlushed;
    std::vector<MLeftOutFile> m_leftOut;
};

// The notices of files left out of a written DICOMDIR, one per reason,
// exactly as shown before the names.
inline constexpr char kMsgNamesLeftOut[]
    = "%d file(s) left out of the DICOMDIR: their names cannot be written in their character set    ";
inline constexpr char kMsgNamesNotIdsLeftOut[]
    = "%d file(s) left out of the DICOMDIR: their names hold a "
      "control character or a backslash, which no file ID may hold    ";
inline constexpr char kMsgOutsideLeftOut[]
    = "%d file(s) left out of the DICOMDIR: they lead out of the folder    ";
inline constexpr char kMsgPathsTooLongLeftOut[]
    = "%d file(s) left out of the DICOMDIR: their paths are longer than the system can open    ";
inline constexpr char kMsgUnreadableLeftOut[]
    = "%d file(s) left out of the DICOMDIR: they cannot be read as DICOM files    ";
inline constexpr char kMsgNotImageLeftOut[] = "%d file(s) left out of the DICOMDIR: they hold no image    ";
