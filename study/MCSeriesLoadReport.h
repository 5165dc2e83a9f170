#pragma once

// What went wrong while a series was opened, file by file, and the message that
// tells the user: files that are not there, files that are there but cannot be
// read (with the reader's reason), and files whose frames cannot be decoded
// (with the decoder's reason). The loader fills one per open.

#include <QString>

#include <vector>

// Message texts of the report, exactly as shown. Each heading is followed by
// one line per file ("NAME: reason"), at most kMaxReportedFiles of them.
inline constexpr char kMsgFilesUnreadable[] = "%d file(s) could not be read    ";
inline constexpr char kMsgFilesUndecodable[] = "%d file(s) could not be decoded    ";
inline constexpr char kMsgMoreFiles[] = "and %d more";
inline constexpr int kMaxReportedFiles = 10;

class MCSeriesLoadReport {
public:
    struct MFileReason {
        QString strFile; // as the file set names it
        QString strReason;
    };

    void Clear();
    void AddMissing() { ++m_nMissing; }
    void AddUnreadable(const QString& strFile, const QString& strReason);
    void AddUndecodable(const QString& strFile, const QString& strReason);

    // Files that exist but gave nothing to show.
    bool HasFailedFiles() const { return !m_unreadable.empty() || !m_undecodable.empty(); }
    bool IsEmpty() const { return m_nMissing == 0 && !HasFailedFiles(); }

    // The message: "%d file(s) not found    " for the missing files, then the
    // unreadable and the undecodable ones under their headings, the parts
    // separated by a blank line; empty when there is nothing to say.
    QString GetText() const;

private:
    int m_nMissing = 0;
    std::vector<MFileReason> m_unreadable;
    std::vector<MFileReason> m_undecodable;
};
